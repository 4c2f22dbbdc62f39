#include "apply/ApplyController.h"

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include "apply/Apply.h"
#include "collect/Listing.h"
#include "collect/Toolkit.h"
#include "http/CancelToken.h"

namespace apply {
namespace {

constexpr const char* kApplyButton = "按钮_申请";
constexpr const char* kIdle = "开始申请";
constexpr const char* kRunning = "停止申请";

struct RunState {
    std::atomic<bool> stopped{false};
    std::atomic<bool> finished{false};
    http::CancelToken cancel;
};

// The toolkit as one run sees it. Once the run is stopped it reads nothing and writes nothing:
// each write checks the flag on the GUI thread, where the stop itself runs, so no cell, caption
// or box of the run can come after the stop.
class RunToolkit final : public collect::Toolkit {
public:
    RunToolkit(collect::Toolkit& inner, RunState& run) : inner_(inner), run_(run) {}

    bool IsTicked(const std::string& box) override { return !Stopped() && inner_.IsTicked(box); }
    void SetTicked(const std::string& box, bool ticked) override {
        Write([&] { inner_.SetTicked(box, ticked); });
    }
    bool IsEnabled(const std::string& control) override { return !Stopped() && inner_.IsEnabled(control); }
    void SetEnabled(const std::string& control, bool enabled) override {
        Write([&] { inner_.SetEnabled(control, enabled); });
    }
    std::string Text(const std::string& control) override { return Stopped() ? std::string() : inner_.Text(control); }
    void SetText(const std::string& control, const std::string& text) override {
        Write([&] { inner_.SetText(control, text); });
    }
    void SetPicture(const std::string& box, const std::string& bytes) override {
        Write([&] { inner_.SetPicture(box, bytes); });
    }
    void SetHtml(const std::string& label, const std::string& html) override {
        Write([&] { inner_.SetHtml(label, html); });
    }
    int RowCount(const std::string& list) override { return Stopped() ? 0 : inner_.RowCount(list); }
    int AppendRow(const std::string& list) override {
        int row = -1;
        Write([&] { row = inner_.AppendRow(list); });
        return row;
    }
    std::string CellText(const std::string& list, int row, int column) override {
        return Stopped() ? std::string() : inner_.CellText(list, row, column);
    }
    void SetCellText(const std::string& list, int row, int column, const std::string& text) override {
        Write([&] { inner_.SetCellText(list, row, column, text); });
    }
    int Tick(const std::string& list, int row) override { return Stopped() ? -1 : inner_.Tick(list, row); }
    void SetTick(const std::string& list, int row, bool ticked) override {
        Write([&] { inner_.SetTick(list, row, ticked); });
    }
    void DeleteAllRows(const std::string& list) override {
        Write([&] { inner_.DeleteAllRows(list); });
    }
    int ColumnWidth(const std::string& list, int column) override {
        return Stopped() ? 0 : inner_.ColumnWidth(list, column);
    }
    void SetColumnWidth(const std::string& list, int column, int width) override {
        Write([&] { inner_.SetColumnWidth(list, column, width); });
    }
    int SelectedRow(const std::string& list) override { return Stopped() ? -1 : inner_.SelectedRow(list); }
    void ProcessEvents() override {
        if (!Stopped()) {
            inner_.ProcessEvents();
        }
    }
    void MessageBox(const std::string& text, const std::string& title) override {
        MessageBoxIf([] { return true; }, text, title);
    }
    bool MessageBoxIf(const std::function<bool()>& wanted, const std::string& text, const std::string& title) override {
        if (Stopped()) {
            return false;
        }
        return inner_.MessageBoxIf([&] { return !Stopped() && wanted(); }, text, title);
    }
    void CloseMessageBoxes() override { inner_.CloseMessageBoxes(); }
    void OpenAddress(const std::string& address) override {
        Write([&] { inner_.OpenAddress(address); });
    }
    void Invoke(const std::function<void()>& fn) override { inner_.Invoke(fn); }

private:
    bool Stopped() const { return run_.stopped.load(std::memory_order_acquire); }

    template <typename Fn> void Write(Fn&& fn) {
        if (Stopped()) {
            return;
        }
        inner_.Invoke([&] {
            if (!Stopped()) {
                fn();
            }
        });
    }

    collect::Toolkit& inner_;
    RunState& run_;
};

void ApplyWorker(RunToolkit& toolkit, RunState& run) {
    // Rows added after the start are not visited; each row is read when its turn comes.
    const int rows = toolkit.RowCount(collect::kItemList);
    for (int row = 0; row < rows && !run.stopped; ++row) {
        if (toolkit.Tick(collect::kItemList, row) != 1) {
            continue;
        }
        const std::string answer = ApplyForItem(toolkit, row, &run.cancel);
        if (run.stopped || ClassifyApplyAnswer(toolkit, row, answer)) {
            break;
        }
        toolkit.ProcessEvents();
        if (toolkit.Text(kApplyButton) == kIdle) {
            break;
        }
    }
    toolkit.SetText(kApplyButton, kIdle);
}

} // namespace

struct ApplyController::Impl {
    explicit Impl(collect::Toolkit& toolkit) : toolkit(toolkit) {}

    void Stop() {
        if (current) {
            current->stopped = true;
            current->cancel.Cancel();
            toolkit.CloseMessageBoxes();
        }
    }

    collect::Toolkit& toolkit;
    std::shared_ptr<RunState> current;
    // The worker of the latest run; each worker first waits for the one before it, so the end of
    // a stopped run never overlaps the next run.
    std::thread worker;
};

ApplyController::ApplyController(collect::Toolkit& toolkit) : impl_(std::make_unique<Impl>(toolkit)) {}

ApplyController::~ApplyController() {
    impl_->Stop();
    if (impl_->worker.joinable()) {
        impl_->worker.join();
    }
}

void ApplyController::OnApplyClicked() {
    collect::Toolkit& toolkit = impl_->toolkit;
    if (toolkit.Text(kApplyButton) != kIdle) {
        toolkit.SetText(kApplyButton, kIdle);
        impl_->Stop();
        return;
    }
    toolkit.SetText(kApplyButton, kRunning);
    auto run = std::make_shared<RunState>();
    auto previous = std::make_shared<std::thread>(std::move(impl_->worker));
    try {
        impl_->worker = std::thread([&toolkit, run, previous] {
            if (previous->joinable()) {
                previous->join();
            }
            RunToolkit gated(toolkit, *run);
            ApplyWorker(gated, *run);
            run->finished = true;
        });
    } catch (const std::system_error&) {
        // No thread to run: show the idle state rather than a run that is not going.
        impl_->worker = std::move(*previous);
        toolkit.SetText(kApplyButton, kIdle);
        return;
    }
    impl_->current = run;
}

void ApplyController::Shutdown(const std::function<void()>& pump) {
    impl_->Stop();
    if (!impl_->worker.joinable()) {
        return;
    }
    // A stopped worker only needs the GUI thread for a call it had already begun.
    while (impl_->current && !impl_->current->finished) {
        if (pump) {
            pump();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    impl_->worker.join();
}

} // namespace apply
