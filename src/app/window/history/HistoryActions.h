#pragma once

// The item list's context-menu entries that use the history: tick the rows never applied for,
// export the list to CSV, open "申请记录". Kept in one place so that the menu can hold others.

#include <QString>
#include <functional>
#include <string>

#include "app/window/history/ExportFile.h"

class QMenu;
class QWidget;

namespace history {
class HistoryStore;
}

namespace app {

class HistoryWindow;
class ItemListModel;

void AddHistoryActions(QMenu& menu, ItemListModel& list, history::HistoryStore& store, QWidget* window);

// Ticks exactly the rows whose item was never applied for with "申请成功" or "重复申请", unticks
// the others; the history is asked on its thread, `done` runs when the ticks are set.
void TickNeverAccepted(ItemListModel& list, history::HistoryStore& store, std::function<void()> done = {});

// Writes the whole list (every column, one header row) to `path` on the history thread.
void ExportListCsv(ItemListModel& list, const QString& path, std::function<void(ExportResult)> done = {});
// The export's header of a list column (GBK): every one in Chinese.
std::string ListExportHeader(int column);

// Opens "申请记录", or brings the open one to the front.

HistoryWindow* OpenHistoryWindow(history::HistoryStore& store, QWidget* window);

} // namespace app
