/*
 * Adds the list's history actions to a menu: ticking rows never accepted before, exporting the
 * list as CSV, and opening the history window. Tick and export first copy the list's cells on the
 * GUI thread and hand the copy to RunHistoryQuery. Its result callback works on the list again,
 * which may have changed in between. The list is the context object of each query and menu
 * connection.
 */
#include "app/HistoryActions.h"

#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <fstream>
#include <unordered_set>
#include <vector>

#include "app/GbkQt.h"
#include "app/HistoryWindow.h"
#include "app/HistoryWork.h"
#include "app/ItemListModel.h"
#include "history/Csv.h"
#include "history/HistoryStore.h"

namespace app {

namespace {

// A non-modal note that closes itself.
void Note(QWidget* window, const QString& text) {
    // Parented to the window and deleted on close, so repeated notes do not pile up.
    auto* box = new QMessageBox(QMessageBox::NoIcon, FromGbk("信息："), text, QMessageBox::Ok, window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

} // namespace

void TickNeverAccepted(ItemListModel& list, history::HistoryStore& store, std::function<void()> done) {
    // The ids are copied now, so the background query never reads the model.
    std::vector<std::string> ids;
    ids.reserve(static_cast<std::size_t>(list.Rows()));
    for (int row = 0; row < list.Rows(); ++row) {
        ids.push_back(list.Cell(row, collect::kColId));
    }
    // Only a raw pointer to the store is captured, so the store must outlive the query.
    auto* history = &store;
    RunHistoryQuery<std::unordered_set<std::string>>(
        &list, [history, ids] { return history->EverAccepted(ids); },
        [&list, ids, done = std::move(done)](std::unordered_set<std::string> accepted) {
            // Rows added or cleared meanwhile are left as they are.
            for (int row = 0; row < list.Rows() && row < static_cast<int>(ids.size()); ++row) {
                const std::string& id = ids[static_cast<std::size_t>(row)];
                // A row is changed only while its id still matches the copy; for example, a row 2
                // that now holds another item keeps its tick.
                if (list.Cell(row, collect::kColId) == id) {
                    list.SetTick(row, !accepted.count(id));
                }
            }
            if (done) {
                done();
            }
        });
}

void ExportListCsv(ItemListModel& list, const QString& path, std::function<void(bool)> done) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(static_cast<std::size_t>(list.Rows()));
    for (int row = 0; row < list.Rows(); ++row) {
        std::vector<std::string> cells;
        for (int column = 0; column < collect::kItemColumnCount; ++column) {
            cells.push_back(list.Cell(row, column));
        }
        rows.push_back(std::move(cells));
    }
    RunHistoryQuery<bool>(
        &list,
        [rows = std::move(rows), file = path.toStdString()] {
            std::vector<std::string> header;
            for (int column = 0; column < collect::kItemColumnCount; ++column) {
                header.emplace_back(collect::ItemColumnAt(column).header);
            }
            // Every column is text except number, applicants, units and price, which get kNumber.
            std::vector<history::CsvKind> kinds(collect::kItemColumnCount, history::CsvKind::kText);
            for (const int column :
                 {collect::kColNumber, collect::kColApplicants, collect::kColUnits, collect::kColPrice}) {
                kinds[static_cast<std::size_t>(column)] = history::CsvKind::kNumber;
            }
            // Binary mode, and any existing file is truncated; a failed open shows in out.good()
            // at the end, giving false.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            history::CsvWriter csv(out, header, std::move(kinds));
            for (const auto& row : rows) {
                csv.Row(row);
            }
            out.flush();
            // Both the writer's and the stream's state count, so an error in either reports
            // failure.
            return csv.Good() && out.good();
        },
        [done = std::move(done)](bool ok) {
            if (done) {
                done(ok);
            }
        });
}

HistoryWindow* OpenHistoryWindow(history::HistoryStore& store, QWidget* window) {
    auto* history = new HistoryWindow(store, window);
    history->show();
    return history;
}

void AddHistoryActions(QMenu& menu, ItemListModel& list, history::HistoryStore& store, QWidget* window) {
    QAction* tick = menu.addAction(FromGbk("勾选未申请过的商品"));
    // Greyed when history is off or the list is empty, since there is nothing to tick.
    tick->setEnabled(store.Enabled() && list.Rows() > 0);
    // With the list as context, the connection is dropped if the list is destroyed first.
    QObject::connect(tick, &QAction::triggered, &list, [&list, &store] { TickNeverAccepted(list, store); });

    QAction* exportList = menu.addAction(FromGbk("导出列表为 CSV…"));
    exportList->setEnabled(list.Rows() > 0);
    QObject::connect(exportList, &QAction::triggered, &list, [&list, window] {
        const QString path = QFileDialog::getSaveFileName(window, FromGbk("导出列表"), FromGbk("商品列表.csv"),
                                                          FromGbk("CSV 文件 (*.csv)"));
        // An empty path means the dialog was cancelled.
        if (path.isEmpty()) {
            return;
        }
        // Only a failure is reported; a successful export stays silent.
        ExportListCsv(list, path, [window, path](bool ok) {
            if (!ok) {
                Note(window, FromGbk("无法写入 ") + path);
            }
        });
    });

    QAction* open = menu.addAction(FromGbk("申请记录…"));
    // Unlike export, this needs the history store but not any rows.
    open->setEnabled(store.Enabled());
    QObject::connect(open, &QAction::triggered, &list, [&store, window] { OpenHistoryWindow(store, window); });
}

} // namespace app
