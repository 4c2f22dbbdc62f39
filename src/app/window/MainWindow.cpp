#include "app/window/MainWindow.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <ctime>
#include <tuple>

#include "app/common/Accessibility.h"
#include "app/common/Addresses.h"
#include "app/common/AppSettings.h"
#include "app/common/ButtonKeys.h"
#include "app/common/GbkQt.h"
#include "app/common/HistoryWork.h"
#include "app/common/LockFolder.h"
#include "app/common/ScreenFit.h"
#include "app/common/WindowStyle.h"
#include "app/window/AutoRunWatch.h"
#include "app/window/ElidedLabel.h"
#include "app/window/ItemListModel.h"
#include "app/window/ItemListView.h"
#include "app/window/QtToolkit.h"
#include "app/window/RuleCommands.h"
#include "app/window/StatusLine.h"
#include "app/window/TitleBoard.h"
#include "app/window/Widgets.h"
#include "app/window/history/HistoryActions.h"
#include "apply/ApplyController.h"
#include "apply/ApplyLock.h"
#include "collect/CategoryTable.h"
#include "collect/Collect.h"
#include "collect/CollectPlan.h"
#include "collect/Controllers.h"
#include "collect/Listing.h"
#include "history/HistoryStore.h"
#include "http/CookieStore.h"
#include "session/AnswerSigns.h"
#include "session/Config.h"
#include "session/Globals.h"

namespace app {

namespace {

enum class Kind { Group, Label, Edit, PageEdit, Check, Button, List, Picture, Html };

struct Placement {
    Kind kind;
    const char16_t* name;
    const char16_t* parent; // empty: the window
    int x, y, w, h;
    const char16_t* text;
};

// In creation order: a control created later lies over the ones before it.
constexpr Placement kControls[] = {
    {Kind::Group, u"分组框2", u"", 3, 86, 180, 140, u""},
    {Kind::Label, u"标签4", u"分组框2", 10, 11, 40, 24, u"页数："},
    {Kind::PageEdit, u"编辑框_页数", u"", 46, 100, 25, 20, u"1"},
    {Kind::Label, u"标签11", u"分组框2", 100, 16, 72, 16, u"选择采集页数"},
    {Kind::Check, u"选择框_关键词", u"分组框2", 8, 41, 96, 16, u"关键词采集："},
    {Kind::Edit, u"编辑框_关键词", u"分组框2", 95, 39, 79, 20, u""},
    {Kind::Label, u"标签1", u"分组框2", 5, 54, 168, 16, u"_____________________________"},
    {Kind::Button, u"按钮_全选", u"分组框2", 97, 75, 75, 25, u"2.全选"},
    {Kind::Button, u"按钮_清空列表", u"分组框2", 9, 106, 75, 25, u"清空列表"},
    {Kind::Button, u"按钮_采集", u"", 12, 161, 75, 25, u"1.采集"},
    {Kind::Button, u"按钮_申请", u"", 100, 193, 75, 25, u"开始申请"},

    {Kind::Group, u"分组框1", u"", 3, 224, 180, 129, u""},
    {Kind::Label, u"标签17", u"分组框1", 11, 8, 72, 24, u"使用说明："},
    {Kind::Label, u"标签2", u"分组框1", 10, 30, 161, 16, u"1.选择商品分类或填写关键词"},
    {Kind::Label, u"标签3", u"分组框1", 10, 49, 161, 16, u"2.设置需要采集的页数"},
    {Kind::Label, u"标签14", u"分组框1", 10, 68, 161, 16, u"3.点击[采集]按钮采集商品"},
    {Kind::Label, u"标签15", u"分组框1", 10, 87, 161, 16, u"4.点击[全选]或手选试用试品"},
    {Kind::Label, u"标签16", u"分组框1", 10, 106, 161, 16, u"5.点击[开始申请]即自动申请"},

    {Kind::List, u"超级列表框_商品列表", u"", 187, 91, 348, 261, u""},

    {Kind::Group, u"分组框4", u"", 3, 351, 533, 128, u""},
    {Kind::Picture, u"图片框_商品图片", u"分组框4", 8, 12, 176, 110, u""},
    {Kind::Label, u"标签_名称", u"分组框4", 261, 12, 247, 16, u"BelmorayQuorvane"},
    {Kind::Html, u"简单超文本框2", u"分组框4", 260, 37, 264, 16, u""},
    {Kind::Label, u"标签24", u"分组框4", 196, 59, 56, 16, u"商品价格："},
    {Kind::Label, u"标签13", u"", 199, 363, 56, 16, u"商品名称："},
    {Kind::Label, u"标签25", u"", 199, 387, 55, 16, u"商品链接："},
    {Kind::Label, u"标签_价格", u"", 263, 410, 248, 16, u"0元"},
    {Kind::Label, u"标签23", u"", 199, 434, 56, 16, u"提供份数："},
    {Kind::Label, u"标签_份数", u"", 263, 434, 256, 16, u"不限量"},
    {Kind::Label, u"标签22", u"", 199, 457, 56, 16, u"申请人数："},
    {Kind::Label, u"标签_人数", u"", 263, 457, 264, 16, u"见者有份"},

    {Kind::Group, u"分组框3", u"", 3, 477, 533, 72, u""},
    {Kind::Label, u"标签6", u"分组框3", 8, 11, 377, 16, u"每个账号每天都有申请数量上限的，达到上限后自动停止申请"},
    {Kind::Label, u"标签5", u"", 11, 507, 448, 16,
     u"请尽量不要在晚上10点-12点之间使用软件，新增商品状态是未开始，会申请失败"},
    {Kind::Html, u"简单超文本框1", u"", 9, 527, 213, 16, u""},
};

// Narrow tabs, as the platform's tab control draws them, so that all nine fit the control's width.
class CompactTabStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_TabBarTabHSpace) {
            return 10;
        }
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    // The focused tab's mark as plain to see as the list's, in place of the style's faint one.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
        if (element != CE_TabBarTabLabel || tab == nullptr || !(tab->state & State_HasFocus)) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        QStyleOptionTab plain(*tab);
        plain.state &= ~State_HasFocus;
        QProxyStyle::drawControl(element, &plain, painter, widget);
        DrawFocusFrame(*painter, tab->rect.adjusted(3, 3, -3, -2), tab->palette);
    }
};

QString Link(const QString& address, const QString& text) {
    return QStringLiteral("<a href=\"") + address.toHtmlEscaped() + QStringLiteral("\">") + text.toHtmlEscaped() +
           QStringLiteral("</a>");
}

// Moves `box` beside `window` on its screen, not over it: right of it, else left, else below,
// else above. False when no side has room for it.
bool PlaceBeside(QWidget* box, const QWidget* window) {
    QScreen* screen = window->screen();
    if (screen == nullptr) {
        return false;
    }
    box->adjustSize();
    // Room for the frame the window manager adds.
    constexpr int kFrame = 40;
    constexpr int kGap = 8;
    const QSize size = box->sizeHint().expandedTo(box->size()) + QSize(kFrame, kFrame);
    const QRect beside = window->frameGeometry();
    const QRect room = screen->availableGeometry();
    const QPoint places[] = {
        {beside.right() + 1 + kGap, beside.top()},
        {beside.left() - kGap - size.width(), beside.top()},
        {beside.left(), beside.bottom() + 1 + kGap},
        {beside.left(), beside.top() - kGap - size.height()},
    };
    for (const QPoint& place : places) {
        if (room.contains(QRect(place, size))) {
            box->move(place);
            return true;
        }
    }
    return false;
}

} // namespace

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
    InstallAccessibility();
    setObjectName(QStringLiteral("MainWindow"));
    QString title = QStringLiteral("Quorvane 单账号版");
    if (!session::MakerSiteAddress().empty()) {
        title += QStringLiteral("  ") + FromGbk(session::MakerSiteAddress());
    }
    setWindowTitle(title);
    ApplyWindowFont(this);
    setGeometry(50, 50, 544, 580);
    setFixedSize(544, 580);
    Build();
    title_ = new TitleBoard(this, title);
    // The free strip below the notices: the title's latest message, whole.
    status_ = new StatusLine(this);
    status_->setGeometry(kStatusPlace);
    connect(title_, &TitleBoard::latestChanged, status_, &StatusLine::SetText);
    status_->SetText(title_->Latest());
    // Kept after the title and its progress texts for as long as the window lives.
    title_->SetLastingNote(HostOverrideTitleNote() + LockFolderOverrideTitleNote());
    toolkit_ = std::make_unique<QtToolkit>(this);
    toolkit_->SetTitleBoard(title_);
    controller_ = std::make_unique<apply::ApplyController>(*toolkit_);
    collector_ = std::make_unique<collect::CollectController>(*toolkit_);
    detail_ = std::make_unique<collect::DetailController>(*toolkit_);
    history_ = std::make_shared<history::HistoryStore>();
    Wire();
    WireRules();
    OrderFocus();
    WireTitle();
    WireAutoRun();
    OpenHistory();
    // On a screen too small for the window (a large scale) it scrolls, and its frame stays on it.
    ScrollWhenLarger(this);
    KeepOnScreen(this);
}

MainWindow::~MainWindow() {
    if (!closed_) {
        EndWork();
    }
    history_->SetWriteFailedHandler({});
    // Work already queued may still use the store: the history thread lets go of it last.
    RunHistoryWork([store = std::move(history_)]() mutable { store.reset(); });
}

namespace {

struct HistoryOpened {
    history::OpenResult result;
    // The unattended runs that ended since a window was last open.
    std::vector<history::AutoRunRecord> autoRuns;
    // What stands where that time is kept when it is not the user's own file; no note on the runs then.
    apply::FileProblem seenProblem = apply::FileProblem::kNone;
};

std::int64_t NowSeconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

} // namespace

void MainWindow::OpenHistory() {
    auto store = history_;
    RunHistoryQuery<HistoryOpened>(
        this,
        [store, folder = HistoryFolder()] {
            HistoryOpened opened;
            opened.result = store->Open(folder);
            const std::int64_t seen = ReadWindowSeen(folder, &opened.seenProblem);
            if (opened.seenProblem == apply::FileProblem::kMissing) {
                opened.seenProblem = apply::FileProblem::kNone;
            }
            if (opened.seenProblem == apply::FileProblem::kNone) {
                opened.autoRuns = store->AutoRunsEndedAfter(seen);
                WriteWindowSeen(folder, NowSeconds());
            }
            return opened;
        },
        [this](HistoryOpened historyOpened) {
            const history::OpenResult& opened = historyOpened.result;
            historyReady_ = true;
            if (closed_) {
                return;
            }
            if (history_->Enabled()) {
                collector_->SetHistory(history_.get());
                controller_->SetHistory(history_.get());
                // Asked only on the history's thread (see RuleCommands::TickBySavedRules).
                rules_->SetAppliedLookup(
                    [store = history_](const std::vector<std::string>& ids) { return store->EverAccepted(ids); });
                rules_->SetLearnedLimitLookup([store = history_] { return store->LearnedDailyLimit(); });
            }
            // A write that fails later (a full disk) is told in the title, which covers nothing;
            // the run goes on and the next write tries again.
            history_->SetWriteFailedHandler([window = QPointer<MainWindow>(this)](int unrecorded) {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [window, unrecorded] {
                        if (window) {
                            window->title_->Set(TitleBoard::Slot::History,
                                                unrecorded > 0 ? FromGbk("申请记录未能保存 ") +
                                                                     QString::number(unrecorded) + FromGbk(" 个结果")
                                                               : FromGbk("申请记录未能写入"),
                                                false);
                        }
                    },
                    Qt::QueuedConnection);
            });
            if (!opened.message.empty()) {
                // In the title while history is off; the box, where the screen has room beside the
                // window, so that it never lies over the window's buttons.
                title_->Set(TitleBoard::Slot::History, FromGbk(opened.message), history_->Enabled());
                auto* box = new QMessageBox(QMessageBox::NoIcon, FromGbk("信息："), FromGbk(opened.message),
                                            QMessageBox::Ok, this);
                box->setObjectName(QStringLiteral("HistoryNotice"));
                box->setAttribute(Qt::WA_DeleteOnClose);
                OnlyCloseButton(box);
                box->setModal(false);
                box->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
                if (PlaceBeside(box, this)) {
                    box->show();
                } else {
                    delete box;
                }
            }
            if (!historyOpened.autoRuns.empty()) {
                ShowAutoRunNote(AutoRunNote(historyOpened.autoRuns));
            }
            if (historyOpened.seenProblem != apply::FileProblem::kNone) {
                title_->Set(TitleBoard::Slot::Notice,
                            QStringLiteral("请删除文件 %1（它%2，已忽略）")
                                .arg(QString::fromLocal8Bit(WindowSeenPath(HistoryFolder())),
                                     FromGbk(apply::FileProblemText(historyOpened.seenProblem))),
                            true);
            }
        });
}

void MainWindow::ShowAutoRunNote(const QString& text) {
    auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("自动运行"), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("AutoRunNote"));
    // The runs' summaries hold the platform's texts.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    OnlyCloseButton(box);
    box->setModal(false);
    box->show();
}

void MainWindow::WireAutoRun() {
    // The apply button starts a run only when no other process of the user applies; the try never
    // waits (the files are opened without waiting on a FIFO). A lock that cannot be had for any
    // other reason keeps the button from starting too, and the title says how to mend it.
    controller_->SetStartGate([this]() -> std::shared_ptr<void> {
        if (auto held = applyLock_.lock()) {
            // This window's previous run, stopped, whose thread has not quite ended.
            return held;
        }
        const std::string folder = LockFolder();
        if (folder.empty()) {
            title_->Set(TitleBoard::Slot::Notice, QStringLiteral("无法申请：") + NoLockFolderText(), true);
            return nullptr;
        }
        const std::string path = folder + "/" + apply::kApplyLockName;
        apply::FileProblem problem = apply::FileProblem::kNone;
        std::shared_ptr<apply::FileLock> lock = apply::FileLock::TryTake(path, &problem);
        if (lock) {
            applyLock_ = lock;
            return lock;
        }
        if (problem == apply::FileProblem::kBusy) {
            // Held by an unattended run, or else by the window of a second start of the program.
            title_->Set(TitleBoard::Slot::Notice,
                        apply::FileLock::HeldElsewhere(folder + "/" + apply::kAutoRunLockName)
                            ? QStringLiteral("自动运行正在申请，请稍后")
                            : QStringLiteral("另一个窗口正在申请，请稍后"),
                        true);
        } else {
            title_->Set(TitleBoard::Slot::Notice, QStringLiteral("无法申请：") + LockProblemText(path, problem), true);
        }
        return nullptr;
    });
    const std::string folder = LockFolder();
    if (folder.empty()) {
        // No unattended run can start either.
        title_->Set(TitleBoard::Slot::AutoRun, QStringLiteral("自动运行无法进行：") + NoLockFolderText(), false);
        return;
    }
    autoRunWatch_ = new AutoRunWatch(folder + "/" + apply::kAutoRunLockName, this);
    connect(autoRunWatch_, &AutoRunWatch::changed, this, &MainWindow::OnAutoRunChanged);
    connect(autoRunWatch_, &AutoRunWatch::trouble, this,
            [this](const QString& text) { title_->Set(TitleBoard::Slot::AutoRun, text, false); });
}

void MainWindow::OnAutoRunChanged(bool running) {
    if (running) {
        autoRunSeen_ = NowSeconds();
        title_->Set(TitleBoard::Slot::AutoRun, QStringLiteral("自动运行中…"), false);
        return;
    }
    title_->Set(TitleBoard::Slot::AutoRun, QStringLiteral("自动运行已结束"), true);
    // How it ended, from the history it wrote.
    auto store = history_;
    RunHistoryQuery<std::vector<history::AutoRunRecord>>(
        this, [store, since = autoRunSeen_ - 1] { return store->AutoRunsEndedAfter(since, 1); },
        [this](std::vector<history::AutoRunRecord> runs) {
            if (closed_ || runs.empty() || title_->Text(TitleBoard::Slot::AutoRun).isEmpty()) {
                return;
            }
            title_->Set(TitleBoard::Slot::AutoRun, QStringLiteral("自动运行已结束：") + AutoRunLine(runs.back()), true);
        });
}

void MainWindow::AddRowActions(QMenu& menu) {
    ItemListView* view = 超级列表框_商品列表;
    const std::vector<int> selected = view->SelectedRows();
    QAction* tick = menu.addAction(QStringLiteral("勾选选中的行"));
    tick->setObjectName(QStringLiteral("动作_勾选选中的行"));
    tick->setEnabled(!selected.empty());
    connect(tick, &QAction::triggered, this, [view, selected] {
        for (const int row : selected) {
            view->Model().SetTick(row, true);
        }
    });
    QAction* open = menu.addAction(QStringLiteral("打开商品页面"));
    open->setObjectName(QStringLiteral("动作_打开商品页面"));
    const int first = selected.empty() ? -1 : selected.front();
    open->setEnabled(first >= 0 && !view->Model().Cell(first, collect::kColUrl).empty());
    connect(open, &QAction::triggered, this,
            [this, view, first] { toolkit_->OpenAddress(view->Model().Cell(first, collect::kColUrl)); });
    QAction* copy = menu.addAction(QStringLiteral("复制标题"));
    copy->setObjectName(QStringLiteral("动作_复制标题"));
    copy->setEnabled(!selected.empty());
    connect(copy, &QAction::triggered, this, [view, selected] {
        QStringList titles;
        for (const int row : selected) {
            titles << FromGbk(view->Model().Cell(row, collect::kColTitle));
        }
        QGuiApplication::clipboard()->setText(titles.join(QLatin1Char('\n')));
    });
}

void MainWindow::FillListMenu(QMenu& menu) {
    rules_->AddListMenuEntries(&menu);
    AddHistoryActions(menu, 超级列表框_商品列表->Model(), *history_, this);
    AddRowActions(menu);
    // Grouped: the ways to tick, what to do with the selected rows, the list and its history, the
    // settings; each entry with its key.
    struct Entry {
        const char16_t* name;
        char16_t key;
    };
    static const std::vector<std::vector<Entry>> groups = {
        {{u"动作_按条件勾选", u'R'},
         {u"动作_按中奖机会勾选", u'O'},
         {u"动作_勾选未申请过", u'N'},
         {u"动作_勾选选中的行", u'S'}},
        {{u"动作_打开商品页面", u'P'}, {u"动作_复制标题", u'C'}},
        {{u"动作_导出列表", u'E'}, {u"动作_申请记录", u'H'}},
        {{u"动作_设置", u'T'}},
    };
    const QList<QAction*> made = menu.actions();
    for (QAction* action : made) {
        menu.removeAction(action);
    }
    for (const auto& group : groups) {
        if (!menu.actions().isEmpty()) {
            menu.addSeparator();
        }
        for (const Entry& entry : group) {
            for (QAction* action : made) {
                if (action->objectName() != QString::fromUtf16(entry.name)) {
                    continue;
                }
                QString text = action->text();
                const QString key = QStringLiteral("(&") + QChar(entry.key) + QLatin1Char(')');
                const qsizetype ellipsis = text.endsWith(QChar(0x2026)) ? text.size() - 1 : text.size();
                text.insert(ellipsis, key);
                action->setText(text);
                menu.addAction(action);
            }
        }
    }
    // An entry without a place here still shows, last.
    for (QAction* action : made) {
        if (!menu.actions().contains(action)) {
            menu.addAction(action);
        }
    }
}

void MainWindow::EndWork() {
    closed_ = true;
    pictureSettle_->stop();
    // Every run is told first, so that all of them end together; then each thread is waited for.
    // A worker may be waiting for the GUI thread, so events are handled meanwhile.
    auto pump = [this] { toolkit_->ProcessEvents(); };
    detail_->Stop();
    collector_->Stop();
    controller_->Stop();
    detail_->Shutdown(pump);
    collector_->Shutdown(pump);
    controller_->Shutdown(pump);
    collector_->SetHistory(nullptr);
    controller_->SetHistory(nullptr);
    delete autoRunWatch_;
    autoRunWatch_ = nullptr;
    // What ran unattended until now was there for this window to see.
    RunHistoryWork([folder = HistoryFolder()] { WriteWindowSeen(folder, NowSeconds()); });
    // Queued after everything asked of the history so far, so the file closes once that is done.
    RunHistoryWork([store = history_] { store->Close(); });
}

void MainWindow::Build() {
    auto* tabs = new PlacedTabWidget(this);
    tabs->setObjectName(QStringLiteral("高级选择夹1"));
    tabs->setGeometry(-1, 0, 544, 87);
    tabs->setUsesScrollButtons(true);
    tabs->tabBar()->setExpanding(false);
    auto* compact = new CompactTabStyle();
    compact->setParent(tabs);
    tabs->tabBar()->setStyle(compact);
    std::vector<QWidget*> pages;
    for (const char* caption : collect::CategoryPageCaptions()) {
        auto* page = new QWidget();
        tabs->addTab(page, FromGbk(caption));
        pages.push_back(page);
    }
    for (const collect::CategoryEntry& entry : collect::CategoryTable()) {
        QWidget* page = pages.at(static_cast<std::size_t>(entry.page - 1));
        auto* box = new CheckBox(FromGbk(entry.caption), page);
        box->setObjectName(FromGbk(entry.box));
        box->resize(collect::kCategoryBoxWidth, collect::kCategoryBoxHeight);
        tabs->Place(page, box, QPoint(entry.left, entry.top));
    }

    const QString pageLink = UsagePageUrl().toString(QUrl::FullyEncoded);
    const QString makerLink = FromGbk(MakerAddress());
    for (const Placement& place : kControls) {
        const QString name = QString::fromUtf16(place.name);
        const QString text = QString::fromUtf16(place.text);
        const QString parentName = QString::fromUtf16(place.parent);
        QWidget* parent = parentName.isEmpty() ? this : findChild<QWidget*>(parentName);
        QWidget* control = nullptr;
        switch (place.kind) {
        case Kind::Group:
            control = new QGroupBox(parent);
            break;
        case Kind::Label: {
            auto* label = new QLabel(text, parent);
            label->setTextFormat(Qt::PlainText);
            control = label;
            break;
        }
        case Kind::Edit:
        case Kind::PageEdit: {
            auto* edit = new QLineEdit(text, parent);
            if (place.kind == Kind::PageEdit) {
                edit->setAlignment(Qt::AlignCenter);
            }
            control = edit;
            break;
        }
        case Kind::Check:
            control = new CheckBox(text, parent);
            break;
        case Kind::Button:
            control = new QPushButton(text, parent);
            break;
        case Kind::List:
            control = 超级列表框_商品列表 = new ItemListView(parent);
            break;
        case Kind::Picture:
            control = new PictureBox(parent);
            break;
        case Kind::Html: {
            auto* html = new HtmlLabel(parent);
            control = html;
            break;
        }
        }
        control->setObjectName(name);
        control->setGeometry(place.x, place.y, place.w, place.h);
        if (place.kind == Kind::PageEdit) {
            auto* spinner = new UpDown(static_cast<QLineEdit*>(control), 1, 10, parent);
            spinner->setObjectName(name + QStringLiteral("_spinner"));
        }
    }

    // The item's details may be longer than their places: cut short, whole in the tooltip.
    for (const char16_t* name : {u"标签_名称", u"标签_价格", u"标签_份数", u"标签_人数"}) {
        ElideWhenLong(findChild<QLabel*>(QString::fromUtf16(name)));
    }

    // The two links are two labels, so that a screen reader finds each on its own. The second lies on
    // the first, its text after the first's laid out unseen, so that it stands exactly where it stood
    // in the one text of before; left of its link it lets the mouse through to the first.
    auto* related = findChild<HtmlLabel*>(QStringLiteral("简单超文本框1"));
    const QString usage = QStringLiteral("相关链接：") + Link(pageLink, QStringLiteral("软件使用说明"));
    const QString gap = QStringLiteral("&nbsp;&nbsp;&nbsp;");
    const QString forumLink = Link(makerLink, QStringLiteral("Belmoray论坛"));
    related->SetHtml(usage);
    auto* forum = new HtmlLabel(this);
    forum->setObjectName(QStringLiteral("简单超文本框_论坛"));
    forum->setGeometry(related->geometry());
    forum->SetLead(QStringLiteral("相关链接：软件使用说明") + gap);
    forum->SetHtml(forumLink);
    const int forumX = static_cast<int>(related->XOf(usage + gap + forumLink, QStringLiteral("Belmoray论坛")));
    forum->setMask(QRegion(forumX, 0, forum->width() - forumX, forum->height()));
    findChild<HtmlLabel*>(QStringLiteral("简单超文本框2"))->SetHtml(Link(makerLink, QStringLiteral("Belmoray论坛")));
    findChild<HtmlLabel*>(QStringLiteral("简单超文本框2"))->ElideWhenLong();
    NameControls();
}

void MainWindow::NameControls() {
    const auto named = [this](const char16_t* control, const QString& name, const QString& description = {}) {
        auto* widget = findChild<QWidget*>(QString::fromUtf16(control));
        widget->setAccessibleName(name);
        if (!description.isEmpty()) {
            SetAccessibleDescription(widget, description);
        }
        return widget;
    };
    named(u"高级选择夹1", QStringLiteral("商品分类"));
    auto* tabs = findChild<QTabWidget*>(QStringLiteral("高级选择夹1"));
    for (int page = 0; page < tabs->count(); ++page) {
        tabs->widget(page)->setAccessibleName(tabs->tabText(page));
    }
    named(u"分组框2", QStringLiteral("采集"));
    named(u"分组框1", QStringLiteral("使用说明"));
    named(u"分组框4", QStringLiteral("商品详情"));
    named(u"分组框3", QStringLiteral("提示"));
    named(u"编辑框_页数", QStringLiteral("页数"),
          QStringLiteral("每个分类或关键词采集的页数，1 到 10：可直接输入数字，或用上下方向键、旁边的箭头调整"));
    auto* spinner = findChild<UpDown*>(QStringLiteral("编辑框_页数_spinner"));
    spinner->setAccessibleName(QStringLiteral("页数调节"));
    spinner->UpButton()->setAccessibleName(QStringLiteral("增加页数"));
    spinner->DownButton()->setAccessibleName(QStringLiteral("减少页数"));
    named(u"编辑框_关键词", QStringLiteral("关键词"),
          QStringLiteral("勾选“关键词采集：”后按这个词搜索商品；在这里按回车键与点击“1.采集”相同"));
    MarkDecoration(findChild<QWidget*>(QStringLiteral("标签1")));
    auto* picture = static_cast<PictureBox*>(named(u"图片框_商品图片", QStringLiteral("商品图片")));
    picture->SetCaptionSource(findChild<QLabel*>(QStringLiteral("标签_名称")));
}

void MainWindow::OrderFocus() {
    // Tab walks the window as its steps are numbered: the categories, the page count, the keyword,
    // 1.采集, 2.全选, 清空列表 and 开始申请, the list, then the links. The boxes of a page go in
    // reading order; those of the pages not shown are passed over.
    auto* tabs = findChild<PlacedTabWidget*>(QStringLiteral("高级选择夹1"));
    std::vector<const collect::CategoryEntry*> boxes;
    for (const collect::CategoryEntry& entry : collect::CategoryTable()) {
        boxes.push_back(&entry);
    }
    std::stable_sort(boxes.begin(), boxes.end(), [](const auto* a, const auto* b) {
        return std::tie(a->page, a->top, a->left) < std::tie(b->page, b->top, b->left);
    });
    std::vector<QWidget*> chain = {tabs->tabBar()};
    for (const collect::CategoryEntry* entry : boxes) {
        chain.push_back(findChild<QWidget*>(FromGbk(entry->box)));
    }
    for (const char16_t* name : {u"编辑框_页数", u"选择框_关键词", u"编辑框_关键词", u"按钮_采集", u"按钮_全选",
                                 u"按钮_清空列表", u"按钮_申请", u"超级列表框_商品列表", u"简单超文本框2",
                                 u"简单超文本框1", u"简单超文本框_论坛", u"链接_设置"}) {
        chain.push_back(findChild<QWidget*>(QString::fromUtf16(name)));
    }
    for (std::size_t i = 1; i < chain.size(); ++i) {
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    }
    PressButtonsOnEnter(this);
}

void MainWindow::Wire() {
    collect::Toolkit& toolkit = *toolkit_;
    for (int page = 1; page <= 9; ++page) {
        auto* box = qobject_cast<QCheckBox*>(toolkit_->Find(collect::SelectAllEntry(page).box));
        connect(box, &QCheckBox::clicked, this, [&toolkit, page] { collect::OnSelectAllClicked(toolkit, page); });
    }
    auto button = [this](const char16_t* name) { return findChild<QPushButton*>(QString::fromUtf16(name)); };
    connect(button(u"按钮_全选"), &QPushButton::clicked, this,
            [&toolkit] { collect::OnSelectAllRowsClicked(toolkit); });
    connect(button(u"按钮_清空列表"), &QPushButton::clicked, this,
            [&toolkit] { collect::OnClearListClicked(toolkit); });
    connect(button(u"按钮_采集"), &QPushButton::clicked, this, [this] {
        // A page count being retyped counts as its last number.
        findChild<UpDown*>(QStringLiteral("编辑框_页数_spinner"))->Settle();
        if (!collector_->Collecting()) {
            RememberPlan();
        }
        collector_->OnCollectClicked();
    });
    // Enter in the keyword box presses 1.采集.
    connect(findChild<QLineEdit*>(QStringLiteral("编辑框_关键词")), &QLineEdit::returnPressed, this,
            [collect = button(u"按钮_采集")] {
                if (collect->isEnabled()) {
                    collect->click();
                }
            });
    connect(button(u"按钮_申请"), &QPushButton::clicked, this, [this] { controller_->OnApplyClicked(); });
    const auto clicked = [this] {
        pictureSettle_->stop();
        detail_->OnListClicked();
    };
    connect(超级列表框_商品列表, &ItemListView::leftClicked, this, clicked);
    connect(超级列表框_商品列表, &ItemListView::rightClicked, this, clicked);
    // A key moves the pane at once, but the picture is asked for only where the keys come to rest:
    // a run of arrow presses sends no more than a click on its last row would.
    pictureSettle_ = new QTimer(this);
    pictureSettle_->setObjectName(QStringLiteral("详情图片_停稳"));
    pictureSettle_->setSingleShot(true);
    pictureSettle_->setInterval(kPictureSettleMs);
    connect(超级列表框_商品列表, &ItemListView::currentMovedByKey, this, [this](int row) {
        settledRow_ = row;
        detail_->ShowTexts(row);
        pictureSettle_->start();
    });
    connect(pictureSettle_, &QTimer::timeout, this, [this] {
        if (!closed_ && settledRow_ >= 0 && settledRow_ < 超级列表框_商品列表->Model().Rows()) {
            detail_->FetchPicture(settledRow_);
        }
    });
    connect(&超级列表框_商品列表->Model(), &QAbstractItemModel::modelReset, pictureSettle_, &QTimer::stop);
    for (HtmlLabel* label : findChildren<HtmlLabel*>()) {
        connect(label, &HtmlLabel::linkClicked, this,
                [this](const QString& address) { toolkit_->OpenAddress(ToGbk(address)); });
    }
}

void MainWindow::WireRules() {
    rules_ = new RuleCommands(this, *toolkit_, std::make_unique<AppSettings>(),
                              [this](const QString& note) { title_->Set(TitleBoard::Slot::Notice, note, true); });
    collector_->onFinished = [this](int) {
        // A listing the platform gave as to a logged-in shopper is evidence of a login; an end
        // without one (nothing chosen, no answer, the login page) leaves the warning as it is.
        if (collect::ListingShowsLogin(collector_->LastSummary())) {
            title_->Set(TitleBoard::Slot::Login, {}, false);
        }
        rules_->CollectionEnded();
    };
    connect(rules_, &RuleCommands::ticked, 超级列表框_商品列表, &ItemListView::ShowFirstTicked);
    collector_->pacing = [this] { return rules_->Current().pacing; };
    // Free space right of the usage notes' heading: no control of the form moves.
    rules_->AddSettingsLink(findChild<QWidget*>(QStringLiteral("分组框1")), QRect(120, 10, 52, 16));
    controller_->SetSettingsSource([this] { return rules_->Current(); });
    // One menu, filled afresh each time it opens, so that its entries' states are those of now.
    listMenu_ = new QMenu(this);
    listMenu_->setObjectName(QStringLiteral("菜单_商品列表"));
    FillListMenu(*listMenu_);
    超级列表框_商品列表->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(超级列表框_商品列表, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        listMenu_->clear();
        FillListMenu(*listMenu_);
        listMenu_->popup(超级列表框_商品列表->viewport()->mapToGlobal(pos));
    });
}

void MainWindow::WireTitle() {
    ItemListModel& model = 超级列表框_商品列表->Model();
    title_->SetRest(TitleBoard::Slot::Collect, [&model](const QString&) {
        int ticked = 0;
        for (int row = 0; row < model.Rows(); ++row) {
            ticked += model.Tick(row) == 1 ? 1 : 0;
        }
        return QStringLiteral("共 %1 件，已勾选 %2 件").arg(model.Rows()).arg(ticked);
    });
    title_->SetRest(TitleBoard::Slot::Apply, [](const QString& expired) {
        for (const QString& heading : {QStringLiteral("申请结束："), QStringLiteral("申请已停止：")}) {
            if (expired.startsWith(heading)) {
                return QStringLiteral("上次申请：") + expired.mid(heading.size());
            }
        }
        return QString();
    });
    // Many ticks at once (2.全选) draw the title once.
    auto* refresh = new QTimer(this);
    refresh->setSingleShot(true);
    refresh->setInterval(0);
    connect(refresh, &QTimer::timeout, title_, &TitleBoard::Refresh);
    auto later = [refresh] { refresh->start(); };
    connect(&model, &QAbstractItemModel::rowsInserted, refresh, later);
    connect(&model, &QAbstractItemModel::modelReset, refresh, later);
    connect(&model, &QAbstractItemModel::dataChanged, refresh,
            [later](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                if (roles.contains(Qt::CheckStateRole)) {
                    later();
                }
            });
}

void MainWindow::CheckLogin() {
    const std::string token = session::RequestToken.Get();
    const session::LoginVerdict verdict =
        session::JudgeLogin(session::ReadLoginSigns(http::CookieStore::Shared(), token));
    // Only certain signs warn: the platform may name its login cookie otherwise than the setting
    // says, so that cookie alone missing is no alarm.
    if (verdict == session::LoginVerdict::NotLoggedIn) {
        title_->Set(TitleBoard::Slot::Login, QStringLiteral("未检测到登录：请关闭程序，登录后再试"), false);
    }
}

void MainWindow::RememberPlan() {
    // Only a collection that collects something replaces the saved plan; the file is written off
    // the GUI thread.
    collect::CollectPlan plan = collect::ReadPlan(*toolkit_);
    if (!plan.Empty()) {
        RunHistoryWork([plan = std::move(plan)] { AppSettings().SavePlan(plan); });
    }
}

void MainWindow::Open() {
    session::MakerSiteUrl.Set(MakerAddress());
    // Painted once before it is mapped: styles polished, fonts and glyphs loaded, so that its
    // first frame on screen is the window and not the black of an unpainted one.
    setAutoFillBackground(true);
    grab();
    show();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!closed_) {
        closed_ = true;
        // The workers must be gone before anything they use is.
        EndWork();
        toolkit_->CloseMessageBoxes();
        if (rules_->OpenUsageOnClose()) {
            toolkit_->OpenAddress(session::MakerSiteUrl.Get());
        }
    }
    QWidget::closeEvent(event);
}

MainWindow* OpenMainWindow() {
    auto* main = new MainWindow();
    main->setAttribute(Qt::WA_DeleteOnClose);
    main->Open();
    main->CheckLogin();
    return main;
}

} // namespace app
