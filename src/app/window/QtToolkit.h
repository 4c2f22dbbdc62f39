#pragma once

// The toolkit operations over the real Qt widgets. Controls are found by object name under the
// root window. A call from any other thread is carried out on the GUI thread while the caller
// waits; the GUI thread never waits for the caller in return.

#include <QPointer>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/window/TitleBoard.h"
#include "collect/Toolkit.h"

class QMessageBox;
class QObject;
class QWidget;

namespace app {

class ItemListView;

class QtToolkit final : public collect::Toolkit {
public:
    // Created on the GUI thread.
    explicit QtToolkit(QWidget* root);
    ~QtToolkit() override;
    QtToolkit(const QtToolkit&) = delete;
    QtToolkit& operator=(const QtToolkit&) = delete;

    bool IsTicked(const std::string& box) override;
    void SetTicked(const std::string& box, bool ticked) override;
    bool IsEnabled(const std::string& control) override;
    void SetEnabled(const std::string& control, bool enabled) override;

    // A label shows the beginning of a text longer than any place (kShownLabelBytes,
    // kShownHtmlChars) and still reads back whole: exactly the bytes it was given.
    std::string Text(const std::string& control) override;
    void SetText(const std::string& control, const std::string& text) override;

    void SetPicture(const std::string& pictureBox, const std::string& bytes) override;
    void SetHtml(const std::string& label, const std::string& html) override;

    int RowCount(const std::string& list) override;
    int AppendRow(const std::string& list) override;
    std::string CellText(const std::string& list, int row, int column) override;
    void SetCellText(const std::string& list, int row, int column, const std::string& text) override;
    void SetCellNote(const std::string& list, int row, int column, const std::string& note) override;
    void ShowRow(const std::string& list, int row) override;
    int Tick(const std::string& list, int row) override;
    void SetTick(const std::string& list, int row, bool ticked) override;
    void DeleteAllRows(const std::string& list) override;
    int ColumnWidth(const std::string& list, int column) override;
    void SetColumnWidth(const std::string& list, int column, int width) override;
    int SelectedRow(const std::string& list) override;

    void ProcessEvents() override;

    void MessageBox(const std::string& text, const std::string& title = "信息：") override;
    void CloseMessageBoxes() override;
    // The question and the showing happen in one turn of the GUI thread: a stop handled there
    // comes either before the question or after the box is open (and then closes it).
    bool MessageBoxIf(const std::function<bool()>& wanted, const std::string& text,
                      const std::string& title = "信息：") override;

    void OpenAddress(const std::string& address) override;

    // Goes to the title board, when there is one (GUI thread or any).
    void SetProgress(collect::Activity activity, const std::string& text, bool ended) override;
    void SetTitleBoard(TitleBoard* board) { board_ = board; }

    void Invoke(const std::function<void()>& fn) override;

    // The control of that name (GBK), or null (GUI thread).
    QWidget* Find(const std::string& name);
    // The boxes MessageBox has open (GUI thread).
    std::vector<QMessageBox*> OpenBoxes() const;

private:
    template <class F> auto OnGui(F&& fn);
    ItemListView* List(const std::string& name);
    // Shows a box and calls `closed` once when it is gone.
    void ShowBox(const std::string& text, const std::string& title, std::function<void()> closed);
    // Gives a label (markup or not) its text, remembering it.
    void SetLabel(QWidget* label, const std::string& text, bool markup);
    // What a label was last given through here, while it still shows what it was given then.
    const std::string* Given(QWidget* label, const QString& shown) const;

    QPointer<QWidget> root_;
    QPointer<TitleBoard> board_;
    std::unique_ptr<QObject> context_;
    std::unordered_map<std::string, QPointer<QWidget>> cache_;
    std::vector<QPointer<QMessageBox>> boxes_;
    // The texts labels were last given, whole, and what each was given to show of it. A label's
    // text changes only when it is set, and what it holds then is another string than this one,
    // which is kept alive here: while the label holds this very string, the text is this one.
    struct GivenText {
        std::string text;
        QString shown;
    };
    std::unordered_map<const QWidget*, GivenText> given_;
};

} // namespace app
