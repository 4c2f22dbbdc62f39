#pragma once

// The window operations the program's own code needs. Collection, application and the handlers
// reach the windows only through this interface: the Qt windows implement it, and an in-memory
// double serves the tests. Controls are named by their object names, in GBK like every text here
// (the sources are UTF-8; the compiler writes narrow literals as GBK bytes).
// Rows and columns count from 0.
//
// Every operation may be called from the GUI thread or from the apply worker; a call from the
// worker is carried out on the GUI thread and completes before the worker goes on.

#include <functional>
#include <string>

namespace collect {

// The background activities whose progress the window shows.
enum class Activity { Collect, Apply };

class Toolkit {
public:
    virtual ~Toolkit() = default;

    // Check boxes.
    virtual bool IsTicked(const std::string& box) = 0;
    virtual void SetTicked(const std::string& box, bool ticked) = 0;
    // Any control: greyed and ignoring the user when disabled.
    virtual bool IsEnabled(const std::string& control) = 0;
    virtual void SetEnabled(const std::string& control, bool enabled) = 0;

    // A button's caption, a label's caption or an edit box's text.
    virtual std::string Text(const std::string& control) = 0;
    virtual void SetText(const std::string& control, const std::string& text) = 0;

    // The bytes of an image file; empty or undecodable bytes clear the picture.
    virtual void SetPicture(const std::string& pictureBox, const std::string& bytes) = 0;
    // A small HTML fragment; a click on one of its links opens the address.
    virtual void SetHtml(const std::string& label, const std::string& html) = 0;

    // The report-style list with a tick box per row.
    virtual int RowCount(const std::string& list) = 0;
    virtual int AppendRow(const std::string& list) = 0;                             // empty, unticked; its index
    virtual std::string CellText(const std::string& list, int row, int column) = 0; // "" outside
    virtual void SetCellText(const std::string& list, int row, int column, const std::string& text) = 0;
    virtual int Tick(const std::string& list, int row) = 0; // 1, 0, or -1 for no such row
    virtual void SetTick(const std::string& list, int row, bool ticked) = 0;
    virtual void DeleteAllRows(const std::string& list) = 0;
    virtual int ColumnWidth(const std::string& list, int column) = 0;
    virtual void SetColumnWidth(const std::string& list, int column, int width) = 0;
    virtual int SelectedRow(const std::string& list) = 0; // -1 when none
    // A note shown as the cell's tooltip instead of its text; on the title column a note also
    // greys the title (the item was applied for before). An empty note removes it, and so does
    // setting the cell's text: a note belongs to the text it was given with. Windows without
    // notes ignore it.
    virtual void SetCellNote(const std::string& list, int row, int column, const std::string& note);
    // Scrolls the list so that the row is in view; windows without a view ignore it.
    virtual void ShowRow(const std::string& list, int row);

    // Handles pending window events, then returns.
    virtual void ProcessEvents() = 0;

    // An OK box without owner or icon; returns when it is closed, by the user or by
    // CloseMessageBoxes. It never blocks the main window.
    virtual void MessageBox(const std::string& text, const std::string& title = "信息：") = 0;
    // Closes every box that MessageBox has open (GUI thread).
    virtual void CloseMessageBoxes() = 0;
    // Like MessageBox, but `wanted` is asked on the GUI thread right before the box would appear
    // and nothing is shown when it says no; returns whether a box was shown. A stopped run uses it
    // so that no box can slip out after the stop. The default asks through Invoke and then calls
    // MessageBox, which is enough where nothing runs in between.
    virtual bool MessageBoxIf(const std::function<bool()>& wanted, const std::string& text,
                              const std::string& title = "信息：");

    // Opens an address with the system's default handler.
    virtual void OpenAddress(const std::string& address) = 0;

    // Where the user looks while an activity runs (the main window's title): the activity's
    // progress, or, with `ended`, how it ended, shown for a while. An empty text clears it.
    virtual void SetProgress(Activity activity, const std::string& text, bool ended) = 0;

    // Runs `fn` on the GUI thread and returns when it has run; several operations done inside
    // it happen with nothing of the GUI thread in between.
    virtual void Invoke(const std::function<void()>& fn) = 0;
};

} // namespace collect
