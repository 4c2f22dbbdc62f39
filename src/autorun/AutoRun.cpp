#include "autorun/AutoRun.h"

#include <algorithm>

#include "apply/ApplyController.h"
#include "autorun/HeadlessToolkit.h"
#include "collect/Controllers.h"
#include "collect/OddsPick.h"
#include "collect/TickRules.h"
#include "session/Globals.h"
#include "session/Token.h"

namespace autorun {
namespace {

constexpr std::size_t kTokenMax = 256;

} // namespace

bool UsableToken(std::string_view token) {
    if (token.empty() || token.size() > kTokenMax) {
        return false;
    }
    for (const char c : token) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || c == '<' || c == '>' || c == '{' || c == '"') {
            return false;
        }
    }
    return true;
}

std::string EndingText(history::RunEnding ending) {
    switch (ending) {
    case history::RunEnding::kLastRow:
        return "勾选的商品都已申请";
    case history::RunEnding::kMissingAddress:
        return "缺少收货地址";
    case history::RunEnding::kDailyLimit:
        return "达到上限";
    case history::RunEnding::kUnsubmittedReports:
        return "有未提交的试用报告";
    case history::RunEnding::kStoppedByUser:
    case history::RunEnding::kWindowClosed:
        return "已停止";
    case history::RunEnding::kUnclearAnswers:
        return "连续无明确答复";
    }
    return {};
}

void AutoRun::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    tokenCancel_.Cancel();
    changed_.notify_all();
}

bool AutoRun::Stopping() {
    std::lock_guard lock(mutex_);
    return stopRequested_;
}

bool AutoRun::WaitFor(const std::atomic<bool>& done) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopRequested_ || done.load(); });
    return !done.load();
}

AutoReport AutoRun::Run(const AutoOptions& options) {
    AutoReport report;
    auto stoppedHere = [&](AutoReport& r) -> AutoReport& {
        r.stopped = true;
        r.lines.push_back("结束：已停止");
        return r;
    };
    if (options.plan.Empty()) {
        report.exitCode = kNoPlan;
        report.lines.push_back("没有保存的采集计划：请先在窗口中采集一次");
        return report;
    }
    if (Stopping()) {
        return stoppedHere(report);
    }

    // The login step's token request tells whether the platform still knows the session.
    const std::string token = session::FetchRequestToken(&tokenCancel_);
    if (Stopping()) {
        return stoppedHere(report);
    }
    if (!UsableToken(token)) {
        report.exitCode = kExpired;
        report.lines.push_back("登录已失效");
        return report;
    }
    session::RequestToken.Set(token);

    history::HistoryStore* store = store_ != nullptr && store_->Enabled() ? store_ : nullptr;
    HeadlessToolkit toolkit;
    toolkit.Invoke([&] { collect::SetPlan(toolkit, options.plan); });

    // Each hook runs on the worker's thread in the step that ends its run.
    auto signal = [this](std::atomic<bool>& flag) {
        {
            std::lock_guard lock(mutex_);
            flag = true;
        }
        changed_.notify_all();
    };

    std::atomic<bool> collected{false};
    {
        collect::CollectController collector(toolkit);
        collector.SetHistory(store);
        collector.pacing = [&] { return options.settings.pacing; };
        collector.onFinished = [&](int rows) {
            report.collected = rows;
            signal(collected);
        };
        toolkit.Invoke([&] { collector.OnCollectClicked(); });
        if (WaitFor(collected)) {
            // The button's second click: the request in flight ends, nothing more is appended.
            toolkit.Invoke([&] {
                if (collector.Collecting()) {
                    collector.OnCollectClicked();
                }
            });
            collector.Shutdown([] {});
            report.collected = toolkit.RowCount(collect::kItemList);
            report.lines.push_back(toolkit.EndText(collect::Activity::Collect));
            return stoppedHere(report);
        }
        collector.Shutdown([] {});
    }
    report.lines.push_back(toolkit.EndText(collect::Activity::Collect));

    collect::AppliedBeforeLookup applied;
    if (store != nullptr) {
        applied = [store](const std::vector<std::string>& ids) { return store->EverAccepted(ids); };
    }
    collect::TickOutcome ticks;
    if (options.settings.odds.inAutoRun) {
        // As many as the day allows: what the history learned, else the user's figure.
        std::optional<history::LearnedLimit> learned;
        if (store != nullptr) {
            learned = store->LearnedDailyLimit();
        }
        const int limit = std::clamp(learned ? learned->limit : options.settings.odds.defaultLimit,
                                     collect::kOddsLimitMin, collect::kOddsLimitMax);
        ticks = collect::TickByOdds(toolkit, options.settings.rules, applied, limit);
        report.lines.push_back("勾选：" + std::to_string(ticks.ticked) + " 件（按中奖机会，上限 " +
                               std::to_string(limit) +
                               (learned ? "，按最近 " + std::to_string(learned->days) + " 天的记录）" : "）"));
    } else {
        ticks = collect::TickByRules(toolkit, options.settings.rules, applied);
        report.lines.push_back("勾选：" + std::to_string(ticks.ticked) + " 件（按条件）");
    }
    report.ticked = ticks.ticked;
    if (ticks.ticked == 0) {
        report.lines.push_back("结束：没有要申请的商品");
        return report;
    }
    if (Stopping()) {
        return stoppedHere(report);
    }

    std::atomic<bool> appliedAll{false};
    apply::ApplyController controller(toolkit);
    controller.SetHistory(store);
    controller.SetSettingsSource([&] { return options.settings; });
    controller.onFinished = [&](history::RunEnding ending) {
        report.ending = ending;
        signal(appliedAll);
    };
    report.applied = true;
    toolkit.Invoke([&] { controller.OnApplyClicked(); });
    const bool stopped = WaitFor(appliedAll);
    if (stopped) {
        // As the stop button: the run is recorded as stopped by the user.
        toolkit.Invoke([&] {
            if (controller.Applying()) {
                controller.OnApplyClicked();
            }
        });
    }
    controller.Shutdown([] {});
    report.lines.push_back(toolkit.EndText(collect::Activity::Apply));
    for (const std::string& message : toolkit.Messages()) {
        report.lines.push_back("提示：" + message);
    }
    // Every outcome above was shown; those the history could not keep (a full disk) are counted.
    if (store != nullptr && store->UnrecordedApplications() > 0) {
        report.unrecorded = store->UnrecordedApplications();
        report.lines.push_back("申请记录未能保存 " + std::to_string(report.unrecorded) +
                               " 个结果（磁盘已满或不可写入）");
    }
    if (stopped && !appliedAll) {
        report.ending = history::RunEnding::kStoppedByUser;
        return stoppedHere(report);
    }
    report.lines.push_back("结束：" + EndingText(report.ending.value_or(history::RunEnding::kLastRow)));
    return report;
}

} // namespace autorun
