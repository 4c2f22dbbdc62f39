/*
 * Keeps window controls' state in memory (texts, tick boxes, enabled flags, pictures, HTML labels,
 * item lists and message boxes) and journals most calls in order. Each call takes a recursive
 * mutex and reads or changes maps keyed by control name; a list is created with default column
 * widths the first time any method names it. Message boxes add a second mutex and condition
 * variable: while holding is on, ShowBox blocks its caller until CloseMessageBoxes or the
 * destructor bumps a generation counter, and the destructor waits for every held box to return.
 * Hooks let a test run code when events are processed or a box opens.
 */
#include "support/MemoryToolkit.h"

#include <iterator>
#include <utility>

namespace testing_support {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// The item list's columns as the window creates them.
constexpr int kInitialWidths[MemoryToolkit::kColumns] = {50, 200, 78, 0, 0, 0, 0, 0, 0};

bool ValidColumn(int column) {
    return column >= 0 && column < MemoryToolkit::kColumns;
}

} // namespace

MemoryToolkit::MemoryToolkit() {
    // These controls start with text, so Text returns it before any SetText; every other control
    // reads as empty.
    texts_ = {
        {"编辑框_页数", "1"},
        {"编辑框_关键词", ""},
        {"按钮_全选", "2.全选"},
        {"按钮_清空列表", "清空列表"},
        {"按钮_采集", "1.采集"},
        {"按钮_申请", "开始申请"},
        {"标签_名称", "BelmorayQuorvane"},
        {"标签_价格", "0元"},
        {"标签_份数", "不限量"},
        {"标签_人数", "见者有份"},
    };
}

MemoryToolkit::~MemoryToolkit() {
    // Stops holding, releases every held box, then waits until each ShowBox still blocked has
    // left, so none touches boxMutex_ or boxChanged_ after the object is gone.
    std::unique_lock<std::mutex> lock(boxMutex_);
    holdBoxes_ = false;
    ++closeGeneration_;
    boxChanged_.notify_all();
    boxChanged_.wait(lock, [&] { return openBoxes_ == 0; });
}

// Callers hold mutex_, which keeps the journal in call order across threads.
void MemoryToolkit::Record(std::string line) {
    journal_.push_back(std::move(line));
}

// Creates the list on its first mention, even by a read such as RowCount; callers must hold
// mutex_.
MemoryToolkit::List& MemoryToolkit::ListNamed(const std::string& name) {
    auto it = lists_.find(name);
    if (it == lists_.end()) {
        List list;
        list.widths.assign(std::begin(kInitialWidths), std::end(kInitialWidths));
        it = lists_.emplace(name, std::move(list)).first;
    }
    return it->second;
}

bool MemoryToolkit::IsTicked(const std::string& box) {
    Lock lock(mutex_);
    Record("IsTicked " + box);
    auto it = ticked_.find(box);
    return it != ticked_.end() && it->second;
}

void MemoryToolkit::SetTicked(const std::string& box, bool ticked) {
    Lock lock(mutex_);
    Record("SetTicked " + box + (ticked ? " 1" : " 0"));
    ticked_[box] = ticked;
}

bool MemoryToolkit::IsEnabled(const std::string& control) {
    Lock lock(mutex_);
    Record("IsEnabled " + control);
    auto it = enabled_.find(control);
    // Controls never set count as enabled, while IsTicked treats unknown boxes as unticked.
    return it == enabled_.end() || it->second;
}

void MemoryToolkit::SetEnabled(const std::string& control, bool enabled) {
    Lock lock(mutex_);
    Record("SetEnabled " + control + (enabled ? " 1" : " 0"));
    enabled_[control] = enabled;
}

std::string MemoryToolkit::Text(const std::string& control) {
    Lock lock(mutex_);
    Record("Text " + control);
    auto it = texts_.find(control);
    return it == texts_.end() ? std::string() : it->second;
}

void MemoryToolkit::SetText(const std::string& control, const std::string& text) {
    Lock lock(mutex_);
    Record("SetText " + control + " " + text);
    texts_[control] = text;
}

void MemoryToolkit::SetPicture(const std::string& pictureBox, const std::string& bytes) {
    Lock lock(mutex_);
    Record("SetPicture " + pictureBox + " " + std::to_string(bytes.size()));
    pictures_[pictureBox] = bytes;
    // Counts every set, so two identical pictures can be told apart from one.
    ++pictureCounts_[pictureBox];
}

void MemoryToolkit::SetHtml(const std::string& label, const std::string& html) {
    Lock lock(mutex_);
    Record("SetHtml " + label + " " + html);
    html_[label] = html;
}

int MemoryToolkit::RowCount(const std::string& list) {
    Lock lock(mutex_);
    Record("RowCount " + list);
    return static_cast<int>(ListNamed(list).rows.size());
}

int MemoryToolkit::AppendRow(const std::string& list) {
    Lock lock(mutex_);
    Record("AppendRow " + list);
    auto& rows = ListNamed(list).rows;
    rows.emplace_back();
    return static_cast<int>(rows.size()) - 1;
}

std::string MemoryToolkit::CellText(const std::string& list, int row, int column) {
    Lock lock(mutex_);
    Record("CellText " + list + " " + std::to_string(row) + " " + std::to_string(column));
    const auto& rows = ListNamed(list).rows;
    // Rows or columns out of range read as empty instead of failing.
    if (row < 0 || row >= static_cast<int>(rows.size()) || !ValidColumn(column)) {
        return {};
    }
    return rows[row].cells[column];
}

void MemoryToolkit::SetCellText(const std::string& list, int row, int column, const std::string& text) {
    Lock lock(mutex_);
    Record("SetCellText " + list + " " + std::to_string(row) + " " + std::to_string(column) + " " + text);
    auto& named = ListNamed(list);
    if (row >= 0 && row < static_cast<int>(named.rows.size()) && ValidColumn(column)) {
        named.rows[row].cells[column] = text;
        // New text drops any note on that cell.
        named.notes.erase({row, column});
    }
}

void MemoryToolkit::SetCellNote(const std::string& list, int row, int column, const std::string& note) {
    Lock lock(mutex_);
    Record("SetCellNote " + list + " " + std::to_string(row) + " " + std::to_string(column) + " " + note);
    auto& named = ListNamed(list);
    if (row < 0 || row >= static_cast<int>(named.rows.size()) || !ValidColumn(column)) {
        return;
    }
    // An empty note removes the entry, so CellNote then returns empty.
    if (note.empty()) {
        named.notes.erase({row, column});
    } else {
        named.notes[{row, column}] = note;
    }
}

// Not journaled, and row and column are not checked: any pair without a note gives an empty
// string.
std::string MemoryToolkit::CellNote(const std::string& list, int row, int column) {
    Lock lock(mutex_);
    const auto& notes = ListNamed(list).notes;
    const auto found = notes.find({row, column});
    return found != notes.end() ? found->second : std::string();
}

int MemoryToolkit::Tick(const std::string& list, int row) {
    Lock lock(mutex_);
    Record("Tick " + list + " " + std::to_string(row));
    const auto& rows = ListNamed(list).rows;
    if (row < 0 || row >= static_cast<int>(rows.size())) {
        // -1 marks a row that does not exist, distinct from 0 for unticked.
        return -1;
    }
    return rows[row].ticked ? 1 : 0;
}

void MemoryToolkit::SetTick(const std::string& list, int row, bool ticked) {
    Lock lock(mutex_);
    Record("SetTick " + list + " " + std::to_string(row) + (ticked ? " 1" : " 0"));
    auto& rows = ListNamed(list).rows;
    if (row >= 0 && row < static_cast<int>(rows.size())) {
        rows[row].ticked = ticked;
    }
}

void MemoryToolkit::DeleteAllRows(const std::string& list) {
    Lock lock(mutex_);
    Record("DeleteAllRows " + list);
    auto& named = ListNamed(list);
    named.rows.clear();
    named.notes.clear();
    // The selection is reset with the rows, so it never points past the end.
    named.selected = -1;
}

int MemoryToolkit::ColumnWidth(const std::string& list, int column) {
    Lock lock(mutex_);
    Record("ColumnWidth " + list + " " + std::to_string(column));
    return ValidColumn(column) ? ListNamed(list).widths[column] : 0;
}

void MemoryToolkit::SetColumnWidth(const std::string& list, int column, int width) {
    Lock lock(mutex_);
    Record("SetColumnWidth " + list + " " + std::to_string(column) + " " + std::to_string(width));
    if (ValidColumn(column)) {
        ListNamed(list).widths[column] = width;
    }
}

int MemoryToolkit::SelectedRow(const std::string& list) {
    Lock lock(mutex_);
    Record("SelectedRow " + list);
    return ListNamed(list).selected;
}

// The hook is copied and run after the lock is released, so it can block while other threads use
// the toolkit. A ProcessEvents call made while the hook runs is counted and journaled but does not
// run the hook again; Reset clears the flag even if the hook throws.
void MemoryToolkit::ProcessEvents() {
    std::function<void()> hook;
    {
        Lock lock(mutex_);
        Record("ProcessEvents");
        ++processEventsCount_;
        if (!processEventsHook_ || inProcessEventsHook_) {
            return;
        }
        hook = processEventsHook_;
        inProcessEventsHook_ = true;
    }
    struct Reset {
        MemoryToolkit* self;
        ~Reset() {
            Lock lock(self->mutex_);
            self->inProcessEventsHook_ = false;
        }
    } reset{this};
    hook();
}

void MemoryToolkit::MessageBox(const std::string& text, const std::string& title) {
    ShowBox(text, title, nullptr);
}

bool MemoryToolkit::MessageBoxIf(const std::function<bool()>& wanted, const std::string& text,
                                 const std::string& title) {
    return ShowBox(text, title, &wanted);
}

bool MemoryToolkit::ShowBox(const std::string& text, const std::string& title, const std::function<bool()>* wanted) {
    std::function<void(const std::string&, const std::string&)> hook;
    bool held = false;
    std::uint64_t generation = 0;
    {
        // Asking, logging and opening happen under the lock CloseMessageBoxes takes too, so a
        // close either finds the box open or comes before the question.
        Lock lock(mutex_);
        // A false answer from wanted leaves no journal entry and no message.
        if (wanted && !(*wanted)()) {
            return false;
        }
        Record("MessageBox " + text + " " + title);
        messages_.push_back({text, title});
        hook = messageBoxHook_;
        // boxMutex_ is taken inside mutex_ here and in CloseMessageBoxes, in the same order in
        // both.
        std::lock_guard<std::mutex> boxLock(boxMutex_);
        held = holdBoxes_;
        if (held) {
            ++openBoxes_;
            // Only a later increment, by CloseMessageBoxes or the destructor, lets this box
            // return.
            generation = closeGeneration_;
            boxChanged_.notify_all();
        }
    }
    // The hook runs without either lock, so it may call CloseMessageBoxes or any other method.
    if (hook) {
        hook(text, title);
    }
    if (held) {
        std::unique_lock<std::mutex> boxLock(boxMutex_);
        // Only boxMutex_ is held while waiting, so other threads keep using the toolkit while the
        // box stays open.
        boxChanged_.wait(boxLock, [&] { return closeGeneration_ != generation; });
        --openBoxes_;
        boxChanged_.notify_all();
    }
    return true;
}

void MemoryToolkit::CloseMessageBoxes() {
    Lock lock(mutex_);
    Record("CloseMessageBoxes");
    std::lock_guard<std::mutex> boxLock(boxMutex_);
    ++closeGeneration_;
    boxChanged_.notify_all();
}

void MemoryToolkit::OpenAddress(const std::string& address) {
    Lock lock(mutex_);
    Record("OpenAddress " + address);
    opened_.push_back(address);
}

void MemoryToolkit::SetProgress(collect::Activity activity, const std::string& text, bool ended) {
    Lock lock(mutex_);
    Record("SetProgress " + std::to_string(static_cast<int>(activity)) + " " + text + (ended ? " (ended)" : ""));
    progress_[activity].push_back(ended ? text + " (ended)" : text);
}

// The mutex is recursive, so fn may call the toolkit's own methods; every other caller waits until
// fn returns.
void MemoryToolkit::Invoke(const std::function<void()>& fn) {
    Lock lock(mutex_);
    fn();
}

void MemoryToolkit::AddRow(const std::string& list, const Row& row) {
    Lock lock(mutex_);
    ListNamed(list).rows.push_back(row);
}

std::vector<MemoryToolkit::Row> MemoryToolkit::Rows(const std::string& list) {
    Lock lock(mutex_);
    return ListNamed(list).rows;
}

void MemoryToolkit::SetSelectedRow(const std::string& list, int row) {
    Lock lock(mutex_);
    ListNamed(list).selected = row;
}

std::string MemoryToolkit::Picture(const std::string& pictureBox) {
    Lock lock(mutex_);
    auto it = pictures_.find(pictureBox);
    return it == pictures_.end() ? std::string() : it->second;
}

int MemoryToolkit::PictureCount(const std::string& pictureBox) {
    Lock lock(mutex_);
    auto it = pictureCounts_.find(pictureBox);
    return it == pictureCounts_.end() ? 0 : it->second;
}

std::string MemoryToolkit::Html(const std::string& label) {
    Lock lock(mutex_);
    auto it = html_.find(label);
    return it == html_.end() ? std::string() : it->second;
}

std::vector<MemoryToolkit::Message> MemoryToolkit::Messages() {
    Lock lock(mutex_);
    return messages_;
}

std::vector<std::string> MemoryToolkit::OpenedAddresses() {
    Lock lock(mutex_);
    return opened_;
}

int MemoryToolkit::ProcessEventsCount() {
    Lock lock(mutex_);
    return processEventsCount_;
}

std::vector<std::string> MemoryToolkit::ProgressLog(collect::Activity activity) {
    Lock lock(mutex_);
    // operator[] adds an empty log for an activity that was never reported.
    return progress_[activity];
}

void MemoryToolkit::SetProcessEventsHook(std::function<void()> hook) {
    Lock lock(mutex_);
    processEventsHook_ = std::move(hook);
}

void MemoryToolkit::SetMessageBoxHook(std::function<void(const std::string& text, const std::string& title)> hook) {
    Lock lock(mutex_);
    messageBoxHook_ = std::move(hook);
}

// Affects only boxes opened afterwards; boxes already held stay open until a close.
void MemoryToolkit::SetHoldMessageBoxes(bool hold) {
    std::lock_guard<std::mutex> lock(boxMutex_);
    holdBoxes_ = hold;
}

int MemoryToolkit::OpenMessageBoxCount() {
    std::lock_guard<std::mutex> lock(boxMutex_);
    return openBoxes_;
}

// True once openBoxes_ reaches count, false after timeoutMs.
bool MemoryToolkit::WaitForOpenMessageBoxes(int count, int timeoutMs) {
    std::unique_lock<std::mutex> lock(boxMutex_);
    return boxChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return openBoxes_ >= count; });
}

std::vector<std::string> MemoryToolkit::Journal() {
    Lock lock(mutex_);
    return journal_;
}

void MemoryToolkit::ClearJournal() {
    Lock lock(mutex_);
    journal_.clear();
}

} // namespace testing_support
