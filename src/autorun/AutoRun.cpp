#include "autorun/AutoRun.h"

#include <algorithm>
#include <cstdio>

#include "apply/ApplyController.h"
#include "apply/ApplyLock.h"
#include "autorun/HeadlessToolkit.h"
#include "collect/Controllers.h"
#include "collect/OddsPick.h"
#include "collect/TickRules.h"
#include "http/CookieStore.h"
#include "session/AnswerSigns.h"
#include "session/Globals.h"
#include "session/Token.h"

namespace autorun {
namespace {

// "标题｜价格 x｜份数 y｜人数 z｜机会 r" for each ticked row: what a run would apply for. The odds are
// units per applicant (applicants + 1), as ticking by odds weighs them.
std::vector<std::string> PreviewLines(collect::Toolkit& toolkit) {
    std::vector<std::string> lines;
    toolkit.Invoke([&] {
        const int rows = toolkit.RowCount(collect::kItemList);
        for (int row = 0; row < rows; ++row) {
            if (toolkit.Tick(collect::kItemList, row) != 1) {
                continue;
            }
            auto cell = [&](int column) { return toolkit.CellText(collect::kItemList, row, column); };
            const std::string units = cell(collect::kColUnits);
            const std::string applicants = cell(collect::kColApplicants);
            std::string odds = "-";
            const auto u = collect::ReadNumberMicros(units);
            const auto a = collect::ReadNumberMicros(applicants);
            if (u && a) {
                char text[32];
                std::snprintf(text, sizeof text, "%.4g", static_cast<double>(*u) / (static_cast<double>(*a) + 1e6));
                odds = text;
            }
            lines.push_back("将申请：" + cell(collect::kColTitle) + "｜价格 " + cell(collect::kColPrice) + "｜份数 " +
                            units + "｜人数 " + applicants + "｜机会 " + odds);
        }
    });
    return lines;
}

} // namespace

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

bool AutoRun::PauseUnlessStopped(std::chrono::milliseconds time) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, time, [&] { return stopRequested_; });
}

void AutoRun::SetApplyLock(std::string path, std::chrono::milliseconds wait) {
    applyLockPath_ = std::move(path);
    applyLockWait_ = wait;
}

AutoReport AutoRun::Run(const AutoOptions& options) {
    history::HistoryStore* store = !dryRun_ && store_ != nullptr && store_->Enabled() ? store_ : nullptr;
    const std::int64_t record = store != nullptr ? store->BeginAutoRun() : 0;
    AutoReport report = Steps(options);
    if (record > 0) {
        history::AutoRunEnd end;
        end.collected = report.collected;
        end.applyRun = report.applyRun;
        end.exitCode = report.exitCode;
        end.summary = report.lines.empty() ? std::string() : report.lines.back();
        store->EndAutoRun(record, end);
    }
    return report;
}

bool AutoRun::WaitFor(const std::atomic<bool>& done) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopRequested_ || done.load(); });
    return !done.load();
}

AutoReport AutoRun::Steps(const AutoOptions& options) {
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
    // A lock that could never be taken would end the run after its collection: said before any
    // request goes out.
    if (!dryRun_ && !applyLockPath_.empty()) {
        if (const apply::FileProblem problem = apply::FileLock::Check(applyLockPath_);
            problem != apply::FileProblem::kNone) {
            report.exitCode = kFailed;
            report.lines.push_back("自动运行未能进行：" + apply::LockProblemLine(applyLockPath_, problem));
            return report;
        }
    }
    if (Stopping()) {
        return stoppedHere(report);
    }

    // The login step's token request tells whether the platform still knows the session.
    const std::string token = session::FetchRequestToken(&tokenCancel_);
    if (Stopping()) {
        return stoppedHere(report);
    }
    // The same judgement as the window's; a login whose cookies carry other names than the one
    // looked for goes on.
    if (session::JudgeLogin(session::ReadLoginSigns(http::CookieStore::Shared(), token)) ==
        session::LoginVerdict::NotLoggedIn) {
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
    collect::CollectEnding collectEnding = collect::CollectEnding::Rows;
    {
        collect::CollectController collector(toolkit);
        // A preview records nothing; it still reads the history to tick as the run would.
        collector.SetHistory(dryRun_ ? nullptr : store);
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
        collectEnding = collector.LastSummary().Ending();
    }
    report.lines.push_back(toolkit.EndText(collect::Activity::Collect));
    if (collectEnding == collect::CollectEnding::LoginPage) {
        // The listing answered with the login page: the session is no longer accepted.
        report.exitCode = kExpired;
        report.lines.push_back("结束：登录已失效");
        return report;
    }

    collect::AppliedBeforeLookup applied;
    if (store != nullptr) {
        applied = [store](const std::vector<std::string>& ids) { return store->EverAccepted(ids); };
    }
    // Ticks the list afresh; the line that says how.
    auto tickRows = [&](collect::TickOutcome& ticks) -> std::string {
        if (options.settings.odds.inAutoRun) {
            // As many as the day allows: what the history learned, else the user's figure.
            std::optional<history::LearnedLimit> learned;
            if (store != nullptr) {
                learned = store->LearnedDailyLimit();
            }
            const int limit = std::clamp(learned ? learned->limit : options.settings.odds.defaultLimit,
                                         collect::kOddsLimitMin, collect::kOddsLimitMax);
            ticks = collect::TickByOdds(toolkit, options.settings.rules, applied, limit);
            return "勾选：" + std::to_string(ticks.ticked) + " 件（按中奖机会，上限 " + std::to_string(limit) +
                   (learned ? "，按最近 " + std::to_string(learned->days) + " 天的记录）" : "）");
        }
        ticks = collect::TickByRules(toolkit, options.settings.rules, applied);
        return "勾选：" + std::to_string(ticks.ticked) + " 件（按条件）";
    };
    collect::TickOutcome ticks;
    report.lines.push_back(tickRows(ticks));
    const std::size_t tickLine = report.lines.size() - 1;
    report.ticked = ticks.ticked;
    if (ticks.ticked == 0) {
        report.lines.push_back("结束：没有要申请的商品");
        return report;
    }
    if (dryRun_) {
        for (std::string& line : PreviewLines(toolkit)) {
            report.lines.push_back(std::move(line));
        }
        report.lines.push_back("结束：预览，没有申请");
        return report;
    }
    if (Stopping()) {
        return stoppedHere(report);
    }

    // One applier per account: while the window applies, this run waits for it (collecting
    // meanwhile was harmless: it only reads). A lock that cannot be had otherwise ends the run:
    // applying without it could interleave with the window's run.
    std::unique_ptr<apply::FileLock> applying;
    if (!applyLockPath_.empty()) {
        apply::FileProblem problem = apply::FileProblem::kNone;
        applying = apply::FileLock::TryTake(applyLockPath_, &problem);
        const bool waited = problem == apply::FileProblem::kBusy;
        if (waited) {
            applying = apply::FileLock::Take(
                applyLockPath_, applyLockWait_,
                [this](std::chrono::milliseconds step) { return PauseUnlessStopped(step); }, &problem);
            if (Stopping()) {
                return stoppedHere(report);
            }
            if (!applying && problem == apply::FileProblem::kBusy) {
                report.exitCode = kWindowApplying;
                report.lines.push_back("结束：窗口正在申请");
                return report;
            }
        }
        if (!applying) {
            report.exitCode = kFailed;
            report.lines.push_back("结束：" + apply::LockProblemLine(applyLockPath_, problem));
            return report;
        }
        if (waited) {
            // The window may have applied for some of them meanwhile.
            report.lines[tickLine] = tickRows(ticks);
            report.ticked = ticks.ticked;
            if (ticks.ticked == 0) {
                report.lines.push_back("结束：没有要申请的商品");
                return report;
            }
        }
    }

    std::atomic<bool> appliedAll{false};
    apply::ApplyController controller(toolkit);
    controller.SetHistory(store, history::RunKind::kUnattended);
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
    if (store != nullptr) {
        // Read while the lock is still held: no other apply run can have begun since.
        report.applyRun = store->LatestRunId();
    }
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
    if (controller.LastRunMetOnlyLoginPages()) {
        // Every application met the login page: the session is no longer accepted.
        report.exitCode = kExpired;
        report.lines.push_back("登录已失效");
    }
    return report;
}

} // namespace autorun
