#pragma once

// The working window: category tabs, collecting controls, usage notes, the item list, the detail
// pane and the notices, each control named as the program's code addresses it.

#include <QWidget>
#include <cstdint>
#include <memory>

class QMenu;
class QTimer;

namespace apply {
class ApplyController;
class FileLock;
} // namespace apply

namespace collect {
class CollectController;
class DetailController;
} // namespace collect

namespace history {
class HistoryStore;
}

namespace app {

class AutoRunWatch;
class ItemListView;
class QtToolkit;
class RuleCommands;
class StatusLine;
class TitleBoard;

class MainWindow : public QWidget {
    Q_OBJECT

public:
    // How long the keys must rest on a row before its picture is asked for.
    static constexpr int kPictureSettleMs = 250;
    // The status line's place: the strip between the notices and the window's foot.
    static constexpr QRect kStatusPlace{8, 550, 528, 30};

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    QtToolkit& Toolkit() const { return *toolkit_; }
    ItemListView* List() const { return 超级列表框_商品列表; }
    TitleBoard& Title() const { return *title_; }
    StatusLine* Status() const { return status_; }
    collect::CollectController& Collector() const { return *collector_; }
    // The history, open or not (it opens off the GUI thread after the window is made).
    history::HistoryStore& History() const { return *history_; }
    // True once the history's opening has ended, whether or not it could be used.
    bool HistoryReady() const { return historyReady_; }

    // The entries of the item list's context menu.
    void FillListMenu(QMenu& menu);

    // The created handler (maker address), then the window is shown. The request token is in by
    // then: the login window fetches it before it opens this one.
    void Open();
    // After the capture: on a certain sign of no login (session::JudgeLogin) the title says so
    // until a collection gets listing rows.
    void CheckLogin();

    // Ticking by rules and the settings (their menu entries, link and saved values).
    RuleCommands& Rules() const { return *rules_; }
    // The item list's context menu.
    QMenu* ListMenu() const { return listMenu_; }

protected:
    // Will be destroyed: every run and fetch is ended first, then the maker's page is opened, once,
    // unless "关闭主窗口时打开使用说明" is off.
    void closeEvent(QCloseEvent* event) override;

private:
    void Build();
    // The names and descriptions a screen reader reads where the control's own text says too little.
    void NameControls();
    void Wire();
    // The Tab order and the keys of the buttons.
    void OrderFocus();
    // Opens the history on its thread; the runs record into it once it is open.
    void OpenHistory();
    // Ends every background run and returns once none of their threads is left; the history
    // closes after them, on its own thread.
    void EndWork();
    void WireRules();
    // What the title rests on after an end text: the list's size and ticks, the last run's tally.
    void WireTitle();
    // 勾选选中的行, 打开商品页面, 复制标题 for the rows selected now.
    void AddRowActions(QMenu& menu);
    // One applier per account (the apply button's gate) and the unattended run in the title.
    void WireAutoRun();
    void OnAutoRunChanged(bool running);
    // Saves what the collect button is about to collect, for the unattended run.
    void RememberPlan();

    ItemListView* 超级列表框_商品列表 = nullptr;
    TitleBoard* title_ = nullptr;
    StatusLine* status_ = nullptr;
    std::unique_ptr<QtToolkit> toolkit_;
    // Declared after the toolkit they use, so they go first.
    std::unique_ptr<apply::ApplyController> controller_;
    std::unique_ptr<collect::CollectController> collector_;
    std::unique_ptr<collect::DetailController> detail_;
    // Shared with the history thread, which lets go of it last.
    std::shared_ptr<history::HistoryStore> history_;
    bool historyReady_ = false;
    bool closed_ = false;
    RuleCommands* rules_ = nullptr;
    // The row the keys moved the detail pane to; its picture is fetched once they rest there.
    QTimer* pictureSettle_ = nullptr;
    int settledRow_ = -1;
    QMenu* listMenu_ = nullptr;
    // The lock of this window's apply run, while one holds it.
    std::weak_ptr<apply::FileLock> applyLock_;
    AutoRunWatch* autoRunWatch_ = nullptr;
    std::int64_t autoRunSeen_ = 0; // when this window saw the current unattended run going
    // The note on the unattended runs that ended while no window was open.
    void ShowAutoRunNote(const QString& text);
};

// Opens the main window for a login that has just come in and checks it, as the program does
// when its login process hands one over. The window deletes itself when closed.
MainWindow* OpenMainWindow();

} // namespace app
