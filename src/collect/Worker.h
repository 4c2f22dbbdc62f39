#pragma once

// A background run that talks to the windows through a gated toolkit. A stop takes effect at once:
// the request in flight is cancelled, and every write of the run is checked on the GUI thread
// (where the stop itself runs), so nothing of a stopped run reaches the window after the stop.

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "collect/Toolkit.h"
#include "http/CancelToken.h"

namespace collect {

struct RunState {
    std::atomic<bool> stopped{false};
    std::atomic<bool> finished{false};
    http::CancelToken cancel;
};

// The toolkit as one run sees it: once the run is stopped it reads nothing and writes nothing.
class GatedToolkit final : public Toolkit {
public:
    GatedToolkit(Toolkit& inner, const RunState& run) : inner_(inner), run_(run) {}

    bool IsTicked(const std::string& box) override;
    void SetTicked(const std::string& box, bool ticked) override;
    bool IsEnabled(const std::string& control) override;
    void SetEnabled(const std::string& control, bool enabled) override;
    std::string Text(const std::string& control) override;
    void SetText(const std::string& control, const std::string& text) override;
    void SetPicture(const std::string& box, const std::string& bytes) override;
    void SetHtml(const std::string& label, const std::string& html) override;
    int RowCount(const std::string& list) override;
    int AppendRow(const std::string& list) override;
    std::string CellText(const std::string& list, int row, int column) override;
    void SetCellText(const std::string& list, int row, int column, const std::string& text) override;
    void SetCellNote(const std::string& list, int row, int column, const std::string& note) override;
    void ShowRow(const std::string& list, int row) override;
    int Tick(const std::string& list, int row) override;
    void SetTick(const std::string& list, int row, bool ticked) override;
    void DeleteAllRows(const std::string& list) override;
    int ColumnWidth(const std::string& list, int column) override;
    void SetColumnWidth(const std::string& list, int column, int width) override;
    int SelectedRow(const std::string& list) override;
    void ProcessEvents() override;
    void MessageBox(const std::string& text, const std::string& title) override;
    bool MessageBoxIf(const std::function<bool()>& wanted, const std::string& text, const std::string& title) override;
    void CloseMessageBoxes() override;
    void OpenAddress(const std::string& address) override;
    void SetProgress(Activity activity, const std::string& text, bool ended) override;
    // Runs `fn` on the GUI thread unless the run is stopped by then.
    void Invoke(const std::function<void()>& fn) override;

    bool Stopped() const { return run_.stopped.load(std::memory_order_acquire); }

private:
    void Write(const std::function<void()>& fn);

    Toolkit& inner_;
    const RunState& run_;
};

// One kind of background run (collection, application, a picture): at most one of its runs is
// current. Start, Stop and Shutdown are called on the GUI thread and never wait for a request.
class Worker {
public:
    using Body = std::function<void(GatedToolkit& toolkit, RunState& run)>;

    explicit Worker(Toolkit& toolkit) : toolkit_(toolkit) {}
    // Stops the current run and joins every thread.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Runs `body` on a new thread once the thread of the run before has ended, so the end of a
    // stopped run never overlaps the next one. False when no thread could be started.
    bool Start(Body body);
    // The current run is stopped and its request cancelled; returns at once.
    void Stop();
    // A run is current and has not finished.
    bool Running() const;
    // Stops and returns once no thread is left. `pump` runs while waiting, so that a call the
    // worker had already begun on the GUI thread can complete (pass the event processing when
    // called on the GUI thread).
    void Shutdown(const std::function<void()>& pump);

private:
    Toolkit& toolkit_;
    std::shared_ptr<RunState> current_;
    std::thread thread_;
};

} // namespace collect
