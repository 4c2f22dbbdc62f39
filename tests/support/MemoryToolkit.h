#pragma once

// An in-memory double of the window toolkit: controls are entries in maps, created on first use.
// Unknown check boxes read unticked and enabled, unknown texts read "". Every call is safe from
// any thread; Invoke runs its function under the same lock as every single operation.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "collect/Toolkit.h"

namespace testing_support {

class MemoryToolkit : public collect::Toolkit {
public:
    static constexpr int kColumns = 9;

    struct Row {
        bool ticked = false;
        std::string cells[kColumns];
    };

    struct Message {
        std::string text;
        std::string title;
    };

    // The main window as it opens: page count "1", captions of the buttons and the detail pane.
    MemoryToolkit();
    // Releases boxes still held and waits until their callers have left MessageBox.
    ~MemoryToolkit() override;
    MemoryToolkit(const MemoryToolkit&) = delete;
    MemoryToolkit& operator=(const MemoryToolkit&) = delete;

    // collect::Toolkit
    bool IsTicked(const std::string& box) override;
    void SetTicked(const std::string& box, bool ticked) override;
    bool IsEnabled(const std::string& control) override;
    void SetEnabled(const std::string& control, bool enabled) override;
    std::string Text(const std::string& control) override;
    void SetText(const std::string& control, const std::string& text) override;
    void SetPicture(const std::string& pictureBox, const std::string& bytes) override;
    void SetHtml(const std::string& label, const std::string& html) override;
    int RowCount(const std::string& list) override;
    int AppendRow(const std::string& list) override;
    std::string CellText(const std::string& list, int row, int column) override;
    void SetCellText(const std::string& list, int row, int column, const std::string& text) override;
    void SetCellNote(const std::string& list, int row, int column, const std::string& note) override;
    int Tick(const std::string& list, int row) override;
    void SetTick(const std::string& list, int row, bool ticked) override;
    void DeleteAllRows(const std::string& list) override;
    int ColumnWidth(const std::string& list, int column) override;
    void SetColumnWidth(const std::string& list, int column, int width) override;
    int SelectedRow(const std::string& list) override;
    void ProcessEvents() override;
    // Logs the box, runs the hook, then (holding mode) waits for CloseMessageBoxes.
    void MessageBox(const std::string& text, const std::string& title = "信息：") override;
    void CloseMessageBoxes() override;
    // Asks `wanted` under the double's lock, in the same step that logs and opens the box.
    bool MessageBoxIf(const std::function<bool()>& wanted, const std::string& text,
                      const std::string& title = "信息：") override;
    void OpenAddress(const std::string& address) override;
    void SetProgress(collect::Activity activity, const std::string& text, bool ended) override;
    void Invoke(const std::function<void()>& fn) override;

    // Set-up and inspection for tests.
    void AddRow(const std::string& list, const Row& row);
    std::vector<Row> Rows(const std::string& list);
    void SetSelectedRow(const std::string& list, int row); // -1: none
    // The cell's note, "" when it has none.
    std::string CellNote(const std::string& list, int row, int column);
    std::string Picture(const std::string& pictureBox);
    int PictureCount(const std::string& pictureBox); // SetPicture calls so far
    std::string Html(const std::string& label);
    std::vector<Message> Messages();
    std::vector<std::string> OpenedAddresses();
    int ProcessEventsCount();
    // Every SetProgress of that activity so far, in order; "(ended)" follows a text that ended it.
    std::vector<std::string> ProgressLog(collect::Activity activity);

    // Called from ProcessEvents without the lock held by the double itself, so it may act on the
    // double (clear the list, tick a box, run a handler) as the user would between two rows. Calls
    // of ProcessEvents made while the hook runs do not call it again.
    void SetProcessEventsHook(std::function<void()> hook);
    // Called from MessageBox after the box is logged, before any holding.
    void SetMessageBoxHook(std::function<void(const std::string& text, const std::string& title)> hook);

    // While on, MessageBox blocks (holding no lock) until CloseMessageBoxes is called; a box counts
    // as open from the moment it is logged. Do not call MessageBox inside Invoke in this mode:
    // Invoke's lock would be held while it waits.
    void SetHoldMessageBoxes(bool hold);
    int OpenMessageBoxCount();
    bool WaitForOpenMessageBoxes(int count, int timeoutMs = 5000);

    // Every toolkit call in order, one line each: the operation's name and its arguments separated
    // by spaces, e.g. "SetCellText 超级列表框_商品列表 0 1 title", "Text 编辑框_页数".
    std::vector<std::string> Journal();
    void ClearJournal();

private:
    struct List {
        std::vector<Row> rows;
        std::map<std::pair<int, int>, std::string> notes; // by row and column
        std::vector<int> widths;
        int selected = -1;
    };

    List& ListNamed(const std::string& name);
    bool ShowBox(const std::string& text, const std::string& title, const std::function<bool()>* wanted);
    void Record(std::string line);

    std::recursive_mutex mutex_;
    std::map<std::string, bool> ticked_;
    std::map<std::string, bool> enabled_;
    std::map<std::string, std::string> texts_;
    std::map<std::string, std::string> pictures_;
    std::map<std::string, int> pictureCounts_;
    std::map<std::string, std::string> html_;
    std::map<std::string, List> lists_;
    std::vector<Message> messages_;
    std::vector<std::string> opened_;
    std::map<collect::Activity, std::vector<std::string>> progress_;
    std::vector<std::string> journal_;
    int processEventsCount_ = 0;
    std::function<void()> processEventsHook_;
    bool inProcessEventsHook_ = false;
    std::function<void(const std::string&, const std::string&)> messageBoxHook_;

    // The message-box holding has its own lock so that a blocked box holds nothing of the above.
    std::mutex boxMutex_;
    std::condition_variable boxChanged_;
    bool holdBoxes_ = false;
    int openBoxes_ = 0;
    std::uint64_t closeGeneration_ = 0;
};

} // namespace testing_support
