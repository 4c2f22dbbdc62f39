/*
 * Builds the item list's context-menu entries that use the history, and the work behind them.
 * TickNeverAccepted and ExportListCsv first copy what they need from the list on the calling side.
 * They then hand the slow part to RunHistoryQuery, and a second lambda applies its result and
 * calls `done`. AddHistoryActions connects the menu actions to these two and to OpenHistoryWindow,
 * enabling each by the store's state and the list's row count. The store is captured by reference,
 * so it must outlive the actions and their queries.
 */
#include "app/window/history/HistoryActions.h"

#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <fstream>
#include <unordered_set>
#include <vector>

#include "app/common/GbkQt.h"
#include "app/common/HistoryWork.h"
#include "app/window/ItemListModel.h"
#include "app/window/ItemListView.h"
#include "app/window/history/ExportFile.h"
#include "app/window/history/HistoryWindow.h"
#include "history/Csv.h"
#include "history/HistoryStore.h"

namespace app {

// Only these three columns differ from ItemColumnAt's header.
std::string ListExportHeader(int column) {
    // The list's own headers, with the hidden columns' named in Chinese.
    switch (column) {
    case collect::kColUrl:
        return "商品链接";
    case collect::kColId:
        return "商品ID";
    case collect::kColPicture:
        return "图片链接";
    default:
        return collect::ItemColumnAt(column).header;
    }
}

void TickNeverAccepted(ItemListModel& list, history::HistoryStore& store, std::function<void()> done) {
    // The ids are copied in row order, so the query never reads the model.
    std::vector<std::string> ids;
    ids.reserve(static_cast<std::size_t>(list.Rows()));
    for (int row = 0; row < list.Rows(); ++row) {
        ids.push_back(list.Cell(row, collect::kColId));
    }
    // A bare pointer is captured, so the store must outlive the query.
    auto* history = &store;
    // The first lambda asks the store; the second receives the set of ever-accepted ids, with
    // `list` as its context object.
    RunHistoryQuery<std::unordered_set<std::string>>(
        &list, [history, ids] { return history->EverAccepted(ids); },
        [&list, ids, done = std::move(done)](std::unordered_set<std::string> accepted) {
            // Rows added or cleared meanwhile are left as they are.
            for (int row = 0; row < list.Rows() && row < static_cast<int>(ids.size()); ++row) {
                const std::string& id = ids[static_cast<std::size_t>(row)];
                // A row is changed only if it still holds the id it had when the query began. For
                // example, if the list was refilled and row 3 now holds another item, that row is
                // left alone.
                if (list.Cell(row, collect::kColId) == id) {
                    list.SetTick(row, !accepted.count(id));
                }
            }
            if (done) {
                done();
            }
        });
}

void ExportListCsv(ItemListModel& list, const QString& path, std::function<void(ExportResult)> done) {
    // Every cell is copied now, so the writing lambda touches only its own copies.
    std::vector<std::vector<std::string>> rows;
    rows.reserve(static_cast<std::size_t>(list.Rows()));
    for (int row = 0; row < list.Rows(); ++row) {
        std::vector<std::string> cells;
        for (int column = 0; column < collect::kItemColumnCount; ++column) {
            cells.push_back(list.Cell(row, column));
        }
        rows.push_back(std::move(cells));
    }
    RunHistoryQuery<ExportResult>(
        &list,
        [rows = std::move(rows), file = path.toStdString()] {
            std::vector<std::string> header;
            for (int column = 0; column < collect::kItemColumnCount; ++column) {
                header.push_back(ListExportHeader(column));
            }
            // Every column starts as text, and four of them are then marked as numbers for the
            // CsvWriter.
            std::vector<history::CsvKind> kinds(collect::kItemColumnCount, history::CsvKind::kText);
            for (const int column :
                 {collect::kColNumber, collect::kColApplicants, collect::kColUnits, collect::kColPrice}) {
                kinds[static_cast<std::size_t>(column)] = history::CsvKind::kNumber;
            }
            // trunc overwrites an existing file; binary stops the stream from translating the line
            // endings the writer emits.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            history::CsvWriter csv(out, header, std::move(kinds));
            for (const auto& row : rows) {
                csv.Row(row);
            }
            // The flush comes before the check, so that a failure writing the buffered tail shows
            // in out.good(). A file that could not be opened fails the same check.
            out.flush();
            return ExportResultOf(csv.Good() && out.good(), file);
        },
        [done = std::move(done)](ExportResult result) {
            // `done` defaults to empty, so it is called only when given.
            if (done) {
                done(result);
            }
        });
}

HistoryWindow* OpenHistoryWindow(history::HistoryStore& store, QWidget* window) {
    // One window: opened again, the open one comes to the front.
    for (auto* open : window->findChildren<HistoryWindow*>(Qt::FindDirectChildrenOnly)) {
        // The minimized flag is cleared so that show and raise bring the window back to view.
        open->setWindowState(open->windowState() & ~Qt::WindowMinimized);
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }
    auto* history = new HistoryWindow(store, window);
    history->show();
    return history;
}

void AddHistoryActions(QMenu& menu, ItemListModel& list, history::HistoryStore& store, QWidget* window) {
    QAction* tick = menu.addAction(FromGbk("勾选未申请过的商品"));
    tick->setObjectName(QStringLiteral("动作_勾选未申请过"));
    // Ticking needs both an enabled store and at least one row.
    tick->setEnabled(store.Enabled() && list.Rows() > 0);
    // With `list` as the context, the connection drops when the list is destroyed.
    QObject::connect(tick, &QAction::triggered, &list, [&list, &store] {
        TickNeverAccepted(list, store, [&list] {
            // The first ticked row is scrolled to only when the model's parent is an ItemListView.
            if (auto* view = qobject_cast<ItemListView*>(list.parent())) {
                view->ShowFirstTicked();
            }
        });
    });

    QAction* exportList = menu.addAction(FromGbk("导出列表为 CSV…"));
    exportList->setObjectName(QStringLiteral("动作_导出列表"));
    exportList->setEnabled(list.Rows() > 0);
    QObject::connect(exportList, &QAction::triggered, &list, [&list, window] {
        const QString path = ChooseCsvFile(window, FromGbk("导出列表"), FromGbk("商品列表.csv"));
        // An empty path means the dialog was cancelled.
        if (path.isEmpty()) {
            return;
        }
        ExportListCsv(list, path, [window, path](ExportResult result) { ShowExportNote(window, path, result); });
    });

    QAction* open = menu.addAction(FromGbk("申请记录…"));
    open->setObjectName(QStringLiteral("动作_申请记录"));
    // Opening the history needs only an enabled store, not any rows.
    open->setEnabled(store.Enabled());
    QObject::connect(open, &QAction::triggered, &list, [&store, window] { OpenHistoryWindow(store, window); });
}

} // namespace app
