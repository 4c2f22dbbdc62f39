/*
 * Runs the collect button and the detail pane on workers of their own. OnCollectClicked either
 * stops the current run or starts one whose thread collects the pages, records them when a history
 * store is set, and reports the summary through the GUI thread once the run ends by itself.
 * DetailController shows a row's cells at once and fetches its picture on a worker, stopping any
 * earlier fetch first.
 */
#include "collect/Controllers.h"

#include "collect/Listing.h"
#include "collect/PageHistory.h"
#include "history/HistoryStore.h"
#include "session/WebRequest.h"

namespace collect {
namespace {

constexpr const char* kCollectButton = "按钮_采集";
constexpr const char* kIdle = "1.采集";
constexpr const char* kRunning = "停止采集";

std::string Ended(const char* heading, int rows) {
    return std::string(heading) + "共 " + std::to_string(rows) + " 件";
}

} // namespace

bool CollectController::Collecting() const {
    // The caption is the only record of a run: any text other than "1.采集" counts as collecting.
    return toolkit_.Text(kCollectButton) != kIdle;
}

void CollectController::OnCollectClicked() {
    if (Collecting()) {
        toolkit_.SetText(kCollectButton, kIdle);
        // The caption goes back even if the worker has already ended; the stopped text, with the
        // rows so far, is shown only for a run still going.
        if (worker_.Running()) {
            worker_.Stop();
            toolkit_.SetProgress(Activity::Collect, Ended("采集已停止：", rows_ ? rows_->load() : 0), true);
        }
        return;
    }
    toolkit_.SetText(kCollectButton, kRunning);
    // Shared with the worker so that the stop path can read the rows appended so far while the
    // thread still counts them.
    auto rows = std::make_shared<std::atomic<int>>(0);
    // Pacing and the store are read once at the start, so changes made during a run apply from the
    // next one.
    const int pagePause = pacing ? pacing().pagePauseMs : 0;
    history::HistoryStore* store = history_;
    const bool started = worker_.Start([this, rows, pagePause, store](GatedToolkit& toolkit, RunState& run) {
        CollectHooks hooks;
        if (store != nullptr) {
            hooks.titleNotes = [store](const ListingSource& source, const std::vector<ItemRow>& page) {
                return RecordListingPage(*store, source, page);
            };
        }
        hooks.cancel = &run.cancel;
        hooks.pagePauseMs = pagePause;
        hooks.rowsAppended = rows.get();
        CollectSummary summary;
        hooks.summary = &summary;
        hooks.progress = [&toolkit](int done, int planned, int appended) {
            toolkit.SetProgress(Activity::Collect,
                                "采集中：第 " + std::to_string(done + 1) + "/" + std::to_string(planned) +
                                    " 页，已采集 " + std::to_string(appended) + " 件",
                                false);
        };
        const int appended = CollectItems(toolkit, hooks);
        summary.rows = appended;
        if (store != nullptr) {
            // The run's end is shown once its pages are in the file.
            store->WaitForQueuedWrites();
        }
        toolkit.Invoke([&] {
            toolkit.SetText(kCollectButton, kIdle);
            last_ = summary;
            toolkit.SetProgress(Activity::Collect, summary.EndText(), true);
            if (onFinished) {
                onFinished(appended);
            }
        });
    });
    // When the worker refuses to start, the caption goes back so the button does not read as
    // running.
    if (!started) {
        toolkit_.SetText(kCollectButton, kIdle);
        return;
    }
    rows_ = rows;
}

void CollectController::Shutdown(const std::function<void()>& pump) {
    worker_.Shutdown(pump);
}

void DetailController::OnListClicked() {
    const int row = toolkit_.SelectedRow(kItemList);
    ShowTexts(row);
    FetchPicture(row);
}

void DetailController::ShowTexts(int row) {
    // Stopping first cancels a picture still on its way, so it cannot land in this row's box.
    worker_.Stop();
    ShowItemCells(toolkit_, row);
    // The row's own picture or none: never the one of the row shown before.
    toolkit_.SetPicture(kPictureBox, {});
}

void DetailController::FetchPicture(int row) {
    worker_.Stop();
    // The address is read here on the GUI thread; the worker uses its own copy.
    const std::string picture = toolkit_.CellText(kItemList, row, kColPicture);
    worker_.Start([picture](GatedToolkit& toolkit, RunState& run) {
        session::RequestExtras extras;
        extras.cancel = &run.cancel;
        const std::string bytes =
            session::WebRequest(picture, 0, {}, nullptr, nullptr, nullptr, nullptr, false, nullptr, {}, extras);
        // A fetch cancelled by a newer row drops its bytes.
        if (!run.cancel.IsCancelled()) {
            toolkit.SetPicture(kPictureBox, bytes);
        }
    });
}

void DetailController::Shutdown(const std::function<void()>& pump) {
    worker_.Shutdown(pump);
}

} // namespace collect
