#pragma once

// The start/stop button of the apply run and the worker thread behind it. The button's caption
// is the run's state ("开始申请" idle, "停止申请" running). A stop takes effect at once: the request
// in flight is cancelled, an open box of the run closes, and the run writes nothing more.

#include <functional>
#include <memory>

#include "collect/RunSettings.h"

namespace collect {
class Toolkit;
}

namespace history {
class HistoryStore;
enum class RunEnding;
enum class RunKind;
} // namespace history

namespace apply {

class ApplyController {
public:
    explicit ApplyController(collect::Toolkit& toolkit);
    ~ApplyController();
    ApplyController(const ApplyController&) = delete;
    ApplyController& operator=(const ApplyController&) = delete;

    // Clicked handler of 按钮_申请 (GUI thread). Never waits for the worker.
    void OnApplyClicked();
    // The button reads "停止申请": a click now stops rather than starts (GUI thread).
    bool Applying() const;

    // Asked (GUI thread) when a run starts, for its pauses and guard; without it a run has neither.
    void SetSettingsSource(std::function<collect::RunSettings()> source);

    // Asked (GUI thread) as the button is about to start a run: what it gives is held until the
    // run's thread has ended; null: no run starts and the button stays as it is.
    void SetStartGate(std::function<std::shared_ptr<void>()> gate);

    // Ends any run at once (its box closes), without waiting for its thread. Unlike the button,
    // this is the window going away, and the run is recorded as ended so.
    void Stop();

    // Where each run, each outcome and the platform's message are recorded, from the next run on;
    // null: nowhere (GUI thread). The store must outlive every run that was given it. `kind` says
    // which program's runs they are.
    void SetHistory(history::HistoryStore* store, history::RunKind kind);
    void SetHistory(history::HistoryStore* store);

    // Called on the GUI thread when a run has ended by itself (not by a stop), with how it ended;
    // set before the run starts.
    std::function<void(history::RunEnding ending)> onFinished;

    // The last run applied at least once and every answer it got was the login page (GUI thread,
    // once the run is over).
    bool LastRunMetOnlyLoginPages() const;

    // Ends any run and returns once no worker thread is left. `pump` is called while waiting so
    // that operations the worker is running on the GUI thread can complete (pass the toolkit's
    // event processing when called on the GUI thread).
    void Shutdown(const std::function<void()>& pump);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace apply
