#pragma once

// The main window's controls without a window, for the unattended run: check boxes, texts and the
// item list are values held here; a message box is noted and returns at once; progress is kept.
// Every call may come from any thread: one lock stands for the GUI thread, and Invoke runs its
// function holding it, so a step that is one GUI step in the window is one step here too.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "collect/Listing.h"
#include "collect/Toolkit.h"

namespace autorun {

class HeadlessToolkit final : public collect::Toolkit {
public:
    // The controls as the main window opens them (captions of the buttons, page count "1").
    HeadlessToolkit();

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
    int Tick(const std::string& list, int row) override;
    void SetTick(const std::string& list, int row, bool ticked) override;
    void DeleteAllRows(const std::string& list) override;
    int ColumnWidth(const std::string& list, int column) override;
    void SetColumnWidth(const std::string& list, int column, int width) override;
    int SelectedRow(const std::string& list) override;
    void ProcessEvents() override {}
    void MessageBox(const std::string& text, const std::string& title) override;
    bool MessageBoxIf(const std::function<bool()>& wanted, const std::string& text, const std::string& title) override;
    void CloseMessageBoxes() override {}
    // Nothing is opened without a desktop.
    void OpenAddress(const std::string&) override {}
    void SetProgress(collect::Activity activity, const std::string& text, bool ended) override;
    void Invoke(const std::function<void()>& fn) override;

    // The texts of the boxes shown so far, oldest first.
    std::vector<std::string> Messages();
    // The last "ended" text of an activity, "" when it has not ended yet.
    std::string EndText(collect::Activity activity);

private:
    using Row = collect::ItemRow;
    using Lock = std::lock_guard<std::recursive_mutex>;

    std::vector<Row>* ListNamed(const std::string& list);
    Row* RowAt(const std::string& list, int row);

    std::recursive_mutex mutex_;
    std::map<std::string, bool> ticks_;
    std::map<std::string, bool> disabled_;
    std::map<std::string, std::string> texts_;
    std::vector<Row> items_;
    int widths_[collect::kItemColumnCount] = {};
    std::vector<std::string> messages_;
    std::string collectEnd_;
    std::string applyEnd_;
};

} // namespace autorun
