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
#include "history/HistoryStore.h"
#include "session/WebRequest.h"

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
    // Applications whose answer was the login page.
    std::atomic<int> loginPages{0};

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

    int Total() const { return success + failed + repeated + limit + unclear; }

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

// One run: its counts for the window, and what the history needs to know of its end.
struct Run {
    Tally tally;
    history::HistoryStore* store = nullptr;
    history::RunKind kind = history::RunKind::kWindow;
    collect::RunSettings settings;
    // Set before the button stops the run; any other stop is the window going away.
    std::atomic<bool> stoppedByUser{false};
    std::function<void(history::RunEnding)> finished;
    // What the start gate gave; let go of once the run has ended.
    std::shared_ptr<void> hold;
};

history::RunEnding EndingOf(Outcome outcome) {
    switch (outcome) {
    case Outcome::MissingAddress:
        return history::RunEnding::kMissingAddress;
    case Outcome::DailyLimit:
        return history::RunEnding::kDailyLimit;
    case Outcome::UnsubmittedReport:
        return history::RunEnding::kUnsubmittedReports;
    default:
        return history::RunEnding::kLastRow;
    }
}

void ApplyWorker(collect::GatedToolkit& toolkit, collect::RunState& run, Run& record) {
    Tally& tally = record.tally;
    const collect::RunSettings& settings = record.settings;
    collect::Pacer pacer(settings.pacing);
    UnclearGuard guard(settings.guard);
    history::HistoryStore* store = record.store;
    // A run is recorded from its first ticked row on: one without any leaves no trace.
    std::int64_t runId = 0;
    bool begun = false;
    history::RunEnding ending = history::RunEnding::kLastRow;
    // Rows added after the start are not visited; each row is read when its turn comes.
    const int rows = toolkit.RowCount(collect::kItemList);
    int planned = TickedRows(toolkit);
    int done = 0;
    for (int row = 0; row < rows && !run.stopped; ++row) {
        if (toolkit.Tick(collect::kItemList, row) != 1) {
            continue;
        }
        if (!begun) {
            begun = true;
            runId = store != nullptr ? store->BeginRun({record.kind, rows}) : 0;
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
        toolkit.ShowRow(collect::kItemList, row);
        history::ApplicationRecord application;
        if (store != nullptr) {
            toolkit.Invoke([&] {
                application.itemId = toolkit.CellText(collect::kItemList, row, collect::kColId);
                application.title = toolkit.CellText(collect::kItemList, row, collect::kColTitle);
            });
        }
        session::RequestReport report;
        const std::string answer =
            ApplyForItem(toolkit, row, &run.cancel, store != nullptr ? &application.path : nullptr, &report);
        if (run.stopped) {
            break;
        }
        const Verdict verdict = JudgeApplyAnswer(answer);
        std::string message;
        if (store != nullptr) {
            // Committed before the row shows it, so that nothing the window showed can be lost.
            message = PlatformMessage(answer);
            application.outcome = verdict.RowText();
            application.message = message;
            store->RecordApplication(runId, application);
        }
        const bool ends = ShowVerdict(toolkit, row, verdict, store != nullptr ? &message : nullptr);
        bool loginPage = false;
        if (verdict.outcome == Outcome::Unclear) {
            // The cell keeps its text; its tooltip says why.
            const UnclearCause cause = CauseOfUnclear(answer, report);
            toolkit.SetCellNote(collect::kItemList, row, collect::kColResult, UnclearText(cause, report));
            loginPage = cause == UnclearCause::LoginPage;
        }
        if (run.stopped) {
            break;
        }
        tally.Add(verdict.outcome);
        tally.loginPages += loginPage ? 1 : 0;
        ++done;
        if (ends) {
            ending = EndingOf(verdict.outcome);
            break;
        }
        if (guard.Record(answer)) {
            ending = history::RunEnding::kUnclearAnswers;
            toolkit.MessageBox(GuardMessage(guard.Limit()), "信息：");
            break;
        }
        toolkit.ProcessEvents();
        if (toolkit.Text(kApplyButton) == kIdle) {
            ending = history::RunEnding::kStoppedByUser;
            break;
        }
    }
    if (run.stopped) {
        ending = record.stoppedByUser ? history::RunEnding::kStoppedByUser : history::RunEnding::kWindowClosed;
    }
    if (store != nullptr && begun) {
        store->EndRun(runId, done, ending);
    }
    // The caption and how the run ended, in one step on the GUI thread.
    toolkit.Invoke([&] {
        toolkit.SetText(kApplyButton, kIdle);
        toolkit.SetProgress(collect::Activity::Apply, begun ? tally.Text("申请结束：") : "没有勾选的商品", true);
        if (record.finished) {
            record.finished(ending);
        }
    });
    record.hold.reset();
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
    std::function<std::shared_ptr<void>()> gate;
    // The current run, whose counts the stop on the GUI thread reads.
    std::shared_ptr<Run> run;
    history::HistoryStore* store = nullptr;
    history::RunKind kind = history::RunKind::kWindow;
};

ApplyController::ApplyController(collect::Toolkit& toolkit) : impl_(std::make_unique<Impl>(toolkit)) {}

ApplyController::~ApplyController() = default;

bool ApplyController::Applying() const {
    return impl_->toolkit.Text(kApplyButton) != kIdle;
}

void ApplyController::OnApplyClicked() {
    collect::Toolkit& toolkit = impl_->toolkit;
    if (Applying()) {
        toolkit.SetText(kApplyButton, kIdle);
        const bool running = impl_->worker.Running();
        if (impl_->run) {
            impl_->run->stoppedByUser = true;
        }
        impl_->Stop();
        if (running && impl_->run) {
            toolkit.SetProgress(collect::Activity::Apply, impl_->run->tally.Text("申请已停止："), true);
        }
        return;
    }
    std::shared_ptr<void> hold;
    if (impl_->gate) {
        hold = impl_->gate();
        if (!hold) {
            return;
        }
    }
    toolkit.SetText(kApplyButton, kRunning);
    auto run = std::make_shared<Run>();
    run->hold = std::move(hold);
    run->store = impl_->store;
    run->kind = impl_->kind;
    run->settings = impl_->settings ? impl_->settings() : collect::RunSettings{};
    run->finished = onFinished;
    const bool started = impl_->worker.Start(
        [run](collect::GatedToolkit& gated, collect::RunState& state) { ApplyWorker(gated, state, *run); });
    if (!started) {
        // No thread to run: show the idle state rather than a run that is not going.
        toolkit.SetText(kApplyButton, kIdle);
        return;
    }
    impl_->run = run;
}

bool ApplyController::LastRunMetOnlyLoginPages() const {
    const Run* run = impl_->run.get();
    return run != nullptr && run->tally.loginPages > 0 && run->tally.loginPages == run->tally.Total();
}

void ApplyController::SetHistory(history::HistoryStore* store) {
    SetHistory(store, history::RunKind::kWindow);
}

void ApplyController::SetHistory(history::HistoryStore* store, history::RunKind kind) {
    impl_->store = store;
    impl_->kind = kind;
}

void ApplyController::SetSettingsSource(std::function<collect::RunSettings()> source) {
    impl_->settings = std::move(source);
}

void ApplyController::SetStartGate(std::function<std::shared_ptr<void>()> gate) {
    impl_->gate = std::move(gate);
}

void ApplyController::Stop() {
    impl_->Stop();
}

void ApplyController::Shutdown(const std::function<void()>& pump) {
    impl_->Stop();
    impl_->worker.Shutdown(pump);
}

} // namespace apply
