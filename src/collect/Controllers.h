#pragma once

// The handlers of the main window that go to the network, each running its requests on a thread
// of its own so that the window never waits: the collect button and the item list's detail pane.

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "collect/Collect.h"
#include "collect/RunSettings.h"
#include "collect/Worker.h"

namespace history {
class HistoryStore;
}

namespace collect {

// The collect button: "1.采集" starts a collection and reads "停止采集" while it runs; a click then
// cancels the request in flight, and no row is appended after it.
class CollectController {
public:
    explicit CollectController(Toolkit& toolkit) : toolkit_(toolkit), worker_(toolkit) {}

    // Clicked handler of 按钮_采集 (GUI thread).
    void OnCollectClicked();
    // The button reads "停止采集": a click now stops rather than starts (GUI thread).
    bool Collecting() const;
    // Ends any run at once, without waiting for its thread.
    void Stop() { worker_.Stop(); }
    // Ends any run and returns once its thread is gone (see Worker::Shutdown).
    void Shutdown(const std::function<void()>& pump);
    // Where each page's items are recorded and looked up, from the next run on; null: nowhere
    // (GUI thread). The store must outlive every run that was given it.
    void SetHistory(history::HistoryStore* store) { history_ = store; }

    // Called on the GUI thread when a run has ended by itself, with the rows it appended.
    std::function<void(int rows)> onFinished;
    // How the last run that ended by itself went (GUI thread; set before onFinished is called).
    const CollectSummary& LastSummary() const { return last_; }
    // Asked (GUI thread) when a run starts, for the pause between its pages.
    std::function<PacingSettings()> pacing;

private:
    Toolkit& toolkit_;
    Worker worker_;
    std::shared_ptr<std::atomic<int>> rows_; // appended by the current run
    history::HistoryStore* history_ = nullptr;
    CollectSummary last_;
};

// The detail pane of the item list's row: its texts at once, its picture when it has arrived. A
// newer row cancels the older fetch, whose picture is then never shown.
class DetailController {
public:
    explicit DetailController(Toolkit& toolkit) : toolkit_(toolkit), worker_(toolkit) {}

    // Left-click handler of the item list (GUI thread): ShowTexts and FetchPicture of the selected row.
    void OnListClicked();
    // The row's texts at once and an empty picture box; a picture still on its way is cancelled and
    // never shown (GUI thread).
    void ShowTexts(int row);
    // Fetches the row's picture on the worker, as a click does, and shows it when it arrives (GUI thread).
    void FetchPicture(int row);
    void Stop() { worker_.Stop(); }
    void Shutdown(const std::function<void()>& pump);

private:
    Toolkit& toolkit_;
    Worker worker_;
};

} // namespace collect
