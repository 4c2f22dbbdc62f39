#include "apply/ApplyController.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "apply/Apply.h"
#include "apply/Guard.h"
#include "collect/Listing.h"
#include "collect/Pause.h"
#include "collect/Toolkit.h"
#include "collect/Worker.h"

namespace apply {
namespace {

constexpr const char* kApplyButton = "按钮_申请";
constexpr const char* kIdle = "开始申请";
constexpr const char* kRunning = "停止申请";

// The counts the window shows when a run ends; written by the worker, read by a stop on the GUI
// thread.
struct Tally {
    std::atomic<int> success{0};
    std::atomic<int> failed{0};
    std::atomic<int> repeated{0};
    std::atomic<int> limit{0};
    std::atomic<int> unclear{0};

    void Add(Outcome outcome) {
        switch (outcome) {
        case Outcome::Success:
            ++success;
            break;
        case Outcome::Failed:
        case Outcome::UnsubmittedReport:
            ++failed;
            break;
        case Outcome::Repeated:
            ++repeated;
            break;
        case Outcome::DailyLimit:
            ++limit;
            break;
        case Outcome::Unclear:
        case Outcome::MissingAddress:
            ++unclear;
            break;
        }
    }

    std::string Text(const char* heading) const {
        std::string text = std::string(heading) + "成功 " + std::to_string(success) + "，失败 " +
                           std::to_string(failed) + "，重复 " + std::to_string(repeated);
        if (limit > 0) {
            text += "，达到上限 " + std::to_string(limit);
        }
        if (unclear > 0) {
            text += "，无明确答复 " + std::to_string(unclear);
        }
        return text;
    }
};

int TickedRows(collect::Toolkit& toolkit) {
    int ticked = 0;
    toolkit.Invoke([&] {
        const int rows = toolkit.RowCount(collect::kItemList);
        for (int row = 0; row < rows; ++row) {
            ticked += toolkit.Tick(collect::kItemList, row) == 1 ? 1 : 0;
        }
    });
    return ticked;
}

void ApplyWorker(collect::GatedToolkit& toolkit, collect::RunState& run, Tally& tally,
                 const collect::RunSettings& settings) {
    collect::Pacer pacer(settings.pacing);
    UnclearGuard guard(settings.guard);
    // Rows added after the start are not visited; each row is read when its turn comes.
    const int rows = toolkit.RowCount(collect::kItemList);
    int planned = TickedRows(toolkit);
    int done = 0;
    for (int row = 0; row < rows && !run.stopped; ++row) {
        if (toolkit.Tick(collect::kItemList, row) != 1) {
            continue;
        }
        planned = std::max(planned, done + 1);
        // The pause waits on the run's cancel token, so a stop ends it at once.
        if (done > 0 && std::max(settings.pacing.rowPauseMinMs, settings.pacing.rowPauseMaxMs) > 0) {
            toolkit.SetProgress(
                collect::Activity::Apply,
                "申请中：暂停后申请第 " + std::to_string(done + 1) + "/" + std::to_string(planned) + " 件", false);
        }
        if (!pacer.BeforeTickedRow(&run.cancel)) {
            break;
        }
        toolkit.SetProgress(collect::Activity::Apply,
                            "申请中：第 " + std::to_string(done + 1) + "/" + std::to_string(planned) + " 件", false);
        const std::string answer = ApplyForItem(toolkit, row, &run.cancel);
        if (run.stopped) {
            break;
        }
        Outcome outcome = Outcome::Unclear;
        const bool ends = ClassifyApplyAnswer(toolkit, row, answer, &outcome);
        if (run.stopped) {
            break;
        }
        tally.Add(outcome);
        ++done;
        if (ends) {
            break;
        }
        if (guard.Record(answer)) {
            toolkit.MessageBox(GuardMessage(guard.Limit()), "信息：");
            break;
        }
        toolkit.ProcessEvents();
        if (toolkit.Text(kApplyButton) == kIdle) {
            break;
        }
    }
    // The caption and how the run ended, in one step on the GUI thread.
    toolkit.Invoke([&] {
        toolkit.SetText(kApplyButton, kIdle);
        toolkit.SetProgress(collect::Activity::Apply, tally.Text("申请结束："), true);
    });
}

} // namespace

struct ApplyController::Impl {
    explicit Impl(collect::Toolkit& toolkit) : toolkit(toolkit), worker(toolkit) {}

    void Stop() {
        worker.Stop();
        toolkit.CloseMessageBoxes();
    }

    collect::Toolkit& toolkit;
    collect::Worker worker;
    std::function<collect::RunSettings()> settings;
    // The counts of the current run, read by the stop on the GUI thread.
    std::shared_ptr<Tally> tally;
};

ApplyController::ApplyController(collect::Toolkit& toolkit) : impl_(std::make_unique<Impl>(toolkit)) {}

ApplyController::~ApplyController() = default;

void ApplyController::OnApplyClicked() {
    collect::Toolkit& toolkit = impl_->toolkit;
    if (toolkit.Text(kApplyButton) != kIdle) {
        toolkit.SetText(kApplyButton, kIdle);
        const bool running = impl_->worker.Running();
        impl_->Stop();
        if (running && impl_->tally) {
            toolkit.SetProgress(collect::Activity::Apply, impl_->tally->Text("申请已停止："), true);
        }
        return;
    }
    toolkit.SetText(kApplyButton, kRunning);
    auto tally = std::make_shared<Tally>();
    const collect::RunSettings settings = impl_->settings ? impl_->settings() : collect::RunSettings{};
    const bool started = impl_->worker.Start([tally, settings](collect::GatedToolkit& gated, collect::RunState& run) {
        ApplyWorker(gated, run, *tally, settings);
    });
    if (!started) {
        // No thread to run: show the idle state rather than a run that is not going.
        toolkit.SetText(kApplyButton, kIdle);
        return;
    }
    impl_->tally = tally;
}

void ApplyController::SetSettingsSource(std::function<collect::RunSettings()> source) {
    impl_->settings = std::move(source);
}

void ApplyController::Stop() {
    impl_->Stop();
}

void ApplyController::Shutdown(const std::function<void()>& pump) {
    impl_->Stop();
    impl_->worker.Shutdown(pump);
}

} // namespace apply
