/*
 * Holds the main window's controls as plain values behind one recursive mutex: check boxes,
 * enabled flags and texts sit in maps keyed by control name, the single item list is a vector of
 * rows, and column widths live in an array. A name that was never set reads back as a default:
 * unticked, enabled, empty text. Invoke and MessageBoxIf call back while holding the mutex, and
 * because the mutex is recursive those callbacks can call the other methods again.
 */
#include "autorun/HeadlessToolkit.h"

namespace autorun {

HeadlessToolkit::HeadlessToolkit() {
    // These are the captions and page count the window opens with. The page count "1" makes a
    // collection fetch one page per source until the text is changed.
    texts_ = {
        {"编辑框_页数", "1"},    {"按钮_全选", "2.全选"},   {"按钮_清空列表", "清空列表"},
        {"按钮_采集", "1.采集"}, {"按钮_申请", "开始申请"},
    };
    // Column widths start from the item column table, so ColumnWidth answers as the window would
    // before any resize.
    for (int column = 0; column < collect::kItemColumnCount; ++column) {
        widths_[column] = collect::ItemColumnAt(column).width;
    }
}

// Takes no lock itself, because every caller already holds mutex_.
std::vector<collect::ItemRow>* HeadlessToolkit::ListNamed(const std::string& list) {
    // The window has one list; any other name is no list at all.
    return list == collect::kItemList ? &items_ : nullptr;
}

// Returns null for an unknown list or a row outside 0 to size-1, such as row 3 of a two-row list.
// The pointer stays usable only while the lock is held and the vector is not grown or cleared.
collect::ItemRow* HeadlessToolkit::RowAt(const std::string& list, int row) {
    std::vector<Row>* rows = ListNamed(list);
    if (rows == nullptr || row < 0 || row >= static_cast<int>(rows->size())) {
        return nullptr;
    }
    return &(*rows)[static_cast<std::size_t>(row)];
}

// A box that was never set reads as unticked.
bool HeadlessToolkit::IsTicked(const std::string& box) {
    Lock lock(mutex_);
    auto it = ticks_.find(box);
    return it != ticks_.end() && it->second;
}

void HeadlessToolkit::SetTicked(const std::string& box, bool ticked) {
    Lock lock(mutex_);
    ticks_[box] = ticked;
}

// Only disabled states are stored, so a control that was never set reads as enabled.
bool HeadlessToolkit::IsEnabled(const std::string& control) {
    Lock lock(mutex_);
    auto it = disabled_.find(control);
    return it == disabled_.end() || !it->second;
}

void HeadlessToolkit::SetEnabled(const std::string& control, bool enabled) {
    Lock lock(mutex_);
    disabled_[control] = !enabled;
}

// An unknown control reads as empty text.
std::string HeadlessToolkit::Text(const std::string& control) {
    Lock lock(mutex_);
    auto it = texts_.find(control);
    return it == texts_.end() ? std::string() : it->second;
}

void HeadlessToolkit::SetText(const std::string& control, const std::string& text) {
    Lock lock(mutex_);
    texts_[control] = text;
}

// No pane shows pictures or links here.
void HeadlessToolkit::SetPicture(const std::string&, const std::string&) {}
void HeadlessToolkit::SetHtml(const std::string&, const std::string&) {}

int HeadlessToolkit::RowCount(const std::string& list) {
    Lock lock(mutex_);
    const std::vector<Row>* rows = ListNamed(list);
    return rows == nullptr ? 0 : static_cast<int>(rows->size());
}

// Returns the new row's index, for example 0 for the first row after DeleteAllRows, or -1 for an
// unknown list.
int HeadlessToolkit::AppendRow(const std::string& list) {
    Lock lock(mutex_);
    std::vector<Row>* rows = ListNamed(list);
    if (rows == nullptr) {
        return -1;
    }
    rows->emplace_back();
    return static_cast<int>(rows->size()) - 1;
}

// Returns empty text for an unknown list or row, or for a column outside the item column count.
std::string HeadlessToolkit::CellText(const std::string& list, int row, int column) {
    Lock lock(mutex_);
    const Row* r = RowAt(list, row);
    if (r == nullptr || column < 0 || column >= collect::kItemColumnCount) {
        return {};
    }
    return r->cells[column];
}

// A write outside the list or its columns is dropped without notice.
void HeadlessToolkit::SetCellText(const std::string& list, int row, int column, const std::string& text) {
    Lock lock(mutex_);
    Row* r = RowAt(list, row);
    if (r != nullptr && column >= 0 && column < collect::kItemColumnCount) {
        r->cells[column] = text;
    }
}

// Returns -1 when the row does not exist, 1 when it is ticked and 0 when it is not, so callers can
// tell a missing row from an unticked one.
int HeadlessToolkit::Tick(const std::string& list, int row) {
    Lock lock(mutex_);
    const Row* r = RowAt(list, row);
    return r == nullptr ? -1 : (r->ticked ? 1 : 0);
}

void HeadlessToolkit::SetTick(const std::string& list, int row, bool ticked) {
    Lock lock(mutex_);
    if (Row* r = RowAt(list, row)) {
        r->ticked = ticked;
    }
}

void HeadlessToolkit::DeleteAllRows(const std::string& list) {
    Lock lock(mutex_);
    if (std::vector<Row>* rows = ListNamed(list)) {
        rows->clear();
    }
}

// Returns 0 for an unknown list or column. The one list holds the only set of widths.
int HeadlessToolkit::ColumnWidth(const std::string& list, int column) {
    Lock lock(mutex_);
    if (ListNamed(list) == nullptr || column < 0 || column >= collect::kItemColumnCount) {
        return 0;
    }
    return widths_[column];
}

void HeadlessToolkit::SetColumnWidth(const std::string& list, int column, int width) {
    Lock lock(mutex_);
    if (ListNamed(list) != nullptr && column >= 0 && column < collect::kItemColumnCount) {
        widths_[column] = width;
    }
}

// No row is ever selected when there is no window.
int HeadlessToolkit::SelectedRow(const std::string&) {
    return -1;
}

// The text is noted instead of shown, so the run never waits on a box.
void HeadlessToolkit::MessageBox(const std::string& text, const std::string&) {
    Lock lock(mutex_);
    messages_.push_back(text);
}

// The check and the note happen under one lock, so no other thread can change what wanted() reads
// between them. The nested MessageBox call locks the recursive mutex again.
bool HeadlessToolkit::MessageBoxIf(const std::function<bool()>& wanted, const std::string& text,
                                   const std::string& title) {
    Lock lock(mutex_);
    if (!wanted()) {
        return false;
    }
    MessageBox(text, title);
    return true;
}

// Only the ending text of an activity is kept; texts sent while it is still running are dropped. A
// later ending overwrites an earlier one.
void HeadlessToolkit::SetProgress(collect::Activity activity, const std::string& text, bool ended) {
    if (!ended) {
        return;
    }
    Lock lock(mutex_);
    (activity == collect::Activity::Collect ? collectEnd_ : applyEnd_) = text;
}

// Runs fn under the lock that stands for the GUI thread. fn may call this toolkit's other methods,
// which lock the recursive mutex again.
void HeadlessToolkit::Invoke(const std::function<void()>& fn) {
    Lock lock(mutex_);
    fn();
}

// Returns a copy, so the caller can read it while other threads keep adding messages.
std::vector<std::string> HeadlessToolkit::Messages() {
    Lock lock(mutex_);
    return messages_;
}

std::string HeadlessToolkit::EndText(collect::Activity activity) {
    Lock lock(mutex_);
    return activity == collect::Activity::Collect ? collectEnd_ : applyEnd_;
}

} // namespace autorun
