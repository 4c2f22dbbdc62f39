// The settings file, the "设置" dialog, and ticking by rules from the main window.

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <gtest/gtest.h>
#include <memory>

#include "AppTesting.h"
#include "app/common/AppSettings.h"
#include "app/window/ItemListModel.h"
#include "app/window/ItemListView.h"
#include "app/window/MainWindow.h"
#include "app/window/OddsDialog.h"
#include "app/window/QtToolkit.h"
#include "app/window/RuleCommands.h"
#include "app/window/TitleBoard.h"
#include "app/window/settings/DailyRunWidget.h"
#include "app/window/settings/RememberLoginWidget.h"
#include "app/window/settings/SettingsDialog.h"
#include "collect/Listing.h"
#include "support/LoopbackServer.h"

namespace {

using collect::RunSettings;
using testing_support::WaitUntil;

// Every value away from its default.
RunSettings Changed() {
    RunSettings s;
    s.rules.priceFrom = 9.9;
    s.rules.priceTo = 120.5;
    s.rules.unitsFrom = 2;
    s.rules.unitsTo = 50;
    s.rules.applicantsAtMost = 3000;
    s.rules.unitsPerApplicantAtLeast = 0.0025;
    s.rules.titleAnyOf = {"面膜", "mask"};
    s.rules.titleNoneOf = {"男士"};
    s.rules.skipAppliedBefore = true;
    s.rules.firstRowPerItem = true;
    s.applyRulesAfterCollect = true;
    s.pacing = {1500, 4000, 2500};
    s.guard = {true, 7};
    s.odds = {true, 35};
    return s;
}

void ExpectSame(const RunSettings& a, const RunSettings& b) {
    EXPECT_EQ(a.rules.priceFrom, b.rules.priceFrom);
    EXPECT_EQ(a.rules.priceTo, b.rules.priceTo);
    EXPECT_EQ(a.rules.unitsFrom, b.rules.unitsFrom);
    EXPECT_EQ(a.rules.unitsTo, b.rules.unitsTo);
    EXPECT_EQ(a.rules.applicantsAtMost, b.rules.applicantsAtMost);
    EXPECT_EQ(a.rules.unitsPerApplicantAtLeast, b.rules.unitsPerApplicantAtLeast);
    EXPECT_EQ(a.rules.titleAnyOf, b.rules.titleAnyOf);
    EXPECT_EQ(a.rules.titleNoneOf, b.rules.titleNoneOf);
    EXPECT_EQ(a.rules.skipAppliedBefore, b.rules.skipAppliedBefore);
    EXPECT_EQ(a.rules.firstRowPerItem, b.rules.firstRowPerItem);
    EXPECT_EQ(a.applyRulesAfterCollect, b.applyRulesAfterCollect);
    EXPECT_EQ(a.pacing.rowPauseMinMs, b.pacing.rowPauseMinMs);
    EXPECT_EQ(a.pacing.rowPauseMaxMs, b.pacing.rowPauseMaxMs);
    EXPECT_EQ(a.pacing.pagePauseMs, b.pacing.pagePauseMs);
    EXPECT_EQ(a.guard.enabled, b.guard.enabled);
    EXPECT_EQ(a.guard.unclearRowsInARow, b.guard.unclearRowsInARow);
    EXPECT_EQ(a.odds.inAutoRun, b.odds.inAutoRun);
    EXPECT_EQ(a.odds.defaultLimit, b.odds.defaultLimit);
}

void WriteFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

TEST(AppSettings, AMissingFileReadsAsTheDefaultsAndSavedValuesComeBack) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sub/quorvane.ini"));
    app::AppSettings settings(path);
    ExpectSame(settings.Load(), RunSettings{});
    EXPECT_TRUE(settings.BadValues().isEmpty());
    EXPECT_TRUE(settings.Problem().isEmpty());

    EXPECT_TRUE(settings.OpenUsageOnClose());

    settings.SetOpenUsageOnClose(false);
    ASSERT_TRUE(settings.Save(Changed()));
    app::AppSettings again(path);
    ExpectSame(again.Load(), Changed());
    EXPECT_FALSE(again.OpenUsageOnClose());
    EXPECT_TRUE(again.BadValues().isEmpty());

    // Back to the defaults: every rule off again.
    again.SetOpenUsageOnClose(true);
    ASSERT_TRUE(again.Save(RunSettings{}));
    app::AppSettings defaults(path);
    ExpectSame(defaults.Load(), RunSettings{});
    EXPECT_TRUE(defaults.OpenUsageOnClose());
}

TEST(AppSettings, TheDefaultFileLivesInTheUsersConfigFolder) {
    EXPECT_EQ(app::AppSettings::DefaultPath(), qEnvironmentVariable("XDG_CONFIG_HOME") + "/quorvane/quorvane.ini");
}

TEST(AppSettings, HandEditedBadValuesReadAsTheirDefaultsAndAreNamed) {
    struct Case {
        const char* line;
        const char16_t* named; // nullptr: the value is good
    } cases[] = {
        {"[rules]\nprice_from=abc\n", u"价格不低于"},
        {"[rules]\nprice_to=-1\n", u"价格不高于"},
        {"[rules]\nprice_to=1e400\n", u"价格不高于"},
        {"[rules]\nprice_to=2000000\n", u"价格不高于"},
        {"[rules]\nunits_from=2.5\n", u"份数不少于"},
        {"[rules]\napplicants_at_most=ten\n", u"申请人数不多于"},
        {"[rules]\nskip_applied_before=yes\n", u"跳过曾经申请成功或重复申请的商品"},
        {"[guard]\nunclear_rows_in_a_row=1\n", u"无答复保护的件数"},
        {"[guard]\nunclear_rows_in_a_row=21\n", u"无答复保护的件数"},
        {"[pacing]\nrow_pause_min_seconds=-3\n", u"两件勾选的商品之间暂停（最短）"},
        {"[pacing]\npage_pause_seconds=3601\n", u"采集的两页之间暂停"},
        {"[odds]\nin_auto_run=1\n", u"自动运行时按中奖机会勾选"},
        {"[odds]\ndefault_limit=0\n", u"每天申请上限（无记录时）"},
        {"[odds]\ndefault_limit=1001\n", u"每天申请上限（无记录时）"},
        {"[window]\nopen_usage_on_close=no\n", u"关闭主窗口时打开使用说明"},
        {"[window]\nopen_usage_on_close=false\n", nullptr},
        {"[odds]\ndefault_limit=1000\nin_auto_run=true\n", nullptr},
        {"[rules]\nprice_from=\nprice_to=15\n", nullptr},
        {"[guard]\nunclear_rows_in_a_row=20\nenabled=true\n", nullptr},
        {"[rules]\ntitle_any_of=a,b\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("q.ini"));
        WriteFile(path, c.line);
        app::AppSettings settings(path);
        const RunSettings s = settings.Load();
        if (c.named) {
            EXPECT_EQ(settings.BadValues(), QStringList{QString::fromUtf16(c.named)});
        } else {
            EXPECT_TRUE(settings.BadValues().isEmpty());
        }
    }

    // One file with good and bad values: the bad ones are defaults, the good ones stay.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("q.ini"));
    WriteFile(path, "[rules]\nprice_from=50\nprice_to=10\nunits_to=8\ntitle_any_of=a,b\n"
                    "[pacing]\nrow_pause_min_seconds=5\nrow_pause_max_seconds=2\npage_pause_seconds=1.5\n"
                    "[guard]\nenabled=maybe\nunclear_rows_in_a_row=3\n[odds]\ndefault_limit=12\n");
    app::AppSettings settings(path);
    const RunSettings s = settings.Load();
    EXPECT_EQ(settings.BadValues(),
              (QStringList{QStringLiteral("无答复保护"), QStringLiteral("价格不低于"), QStringLiteral("价格不高于"),
                           QStringLiteral("两件勾选的商品之间暂停（最短）"),
                           QStringLiteral("两件勾选的商品之间暂停（最长）")}));
    EXPECT_FALSE(s.rules.priceFrom);
    EXPECT_FALSE(s.rules.priceTo);
    EXPECT_EQ(s.rules.unitsTo, 8);
    EXPECT_EQ(s.rules.titleAnyOf, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(s.pacing.rowPauseMinMs, 0);
    EXPECT_EQ(s.pacing.rowPauseMaxMs, 0);
    EXPECT_EQ(s.pacing.pagePauseMs, 1500);
    EXPECT_FALSE(s.guard.enabled);
    EXPECT_EQ(s.guard.unclearRowsInARow, 3);
    EXPECT_EQ(s.odds.defaultLimit, 12);
}

TEST(AppSettings, AFolderThatCannotBeWrittenIsReported) {
    QTemporaryDir dir;
    WriteFile(dir.filePath(QStringLiteral("file")), "x");
    app::AppSettings settings(dir.filePath(QStringLiteral("file/q.ini")));
    EXPECT_FALSE(settings.Save(Changed()));
    EXPECT_FALSE(settings.Problem().isEmpty());
}

template <class T> T* Child(QWidget* parent, const char* name) {
    T* found = parent->findChild<T*>(app::FromGbk(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

TEST(SettingsDialog, ShowsTheValuesItIsGivenAndGivesThemBack) {
    app::SettingsDialog dialog(Changed(), true, {});
    ExpectSame(dialog.Result(), Changed());
    EXPECT_FALSE(Child<QLabel>(&dialog, "标签_设置提示")->isVisibleTo(&dialog));

    // As few decimals as the value needs; the value itself keeps all six.
    EXPECT_EQ(Child<QDoubleSpinBox>(&dialog, "rule_units_per_applicant_value")->text(), QStringLiteral("0.0025"));

    app::SettingsDialog defaults(RunSettings{}, true, {});
    ExpectSame(defaults.Result(), RunSettings{});
    EXPECT_EQ(Child<QDoubleSpinBox>(&defaults, "rule_units_per_applicant_value")->text(), QStringLiteral("0"));
    EXPECT_FALSE(Child<QDoubleSpinBox>(&defaults, "rule_price_from_value")->isEnabled());
    EXPECT_FALSE(Child<QSpinBox>(&defaults, "guard_k")->isEnabled());
}

TEST(SettingsDialog, RangesHoldAndALowerBoundNeverPassesItsUpperBound) {
    app::SettingsDialog dialog(RunSettings{}, true, {});
    auto* k = Child<QSpinBox>(&dialog, "guard_k");
    EXPECT_EQ(k->minimum(), 2);
    EXPECT_EQ(k->maximum(), 20);
    auto* limit = Child<QSpinBox>(&dialog, "odds_default_limit");
    EXPECT_EQ(limit->minimum(), 1);
    EXPECT_EQ(limit->maximum(), 1000);
    EXPECT_EQ(limit->value(), 50);
    auto* rowMin = Child<QDoubleSpinBox>(&dialog, "pacing_row_min");
    auto* rowMax = Child<QDoubleSpinBox>(&dialog, "pacing_row_max");
    EXPECT_EQ(rowMin->minimum(), 0.0);
    EXPECT_EQ(rowMax->maximum(), app::kPauseMaxSeconds);

    rowMax->setValue(3.0);
    rowMin->setValue(8.0);
    EXPECT_EQ(rowMax->value(), 8.0);
    rowMax->setValue(1.0); // below the minimum: held at it
    EXPECT_EQ(rowMax->value(), 8.0);

    Child<QCheckBox>(&dialog, "rule_price_from")->setChecked(true);
    Child<QCheckBox>(&dialog, "rule_price_to")->setChecked(true);
    Child<QDoubleSpinBox>(&dialog, "rule_price_to_value")->setValue(20.0);
    Child<QDoubleSpinBox>(&dialog, "rule_price_from_value")->setValue(35.5);
    const RunSettings s = dialog.Result();
    EXPECT_EQ(s.rules.priceFrom, 35.5);
    EXPECT_EQ(s.rules.priceTo, 35.5);
    EXPECT_EQ(s.pacing.rowPauseMinMs, 8000);
    EXPECT_EQ(s.pacing.rowPauseMaxMs, 8000);
}

TEST(SettingsDialog, GreysTheHistoryRuleWithoutAHistoryAndNamesBadValues) {
    app::SettingsDialog dialog(Changed(), false, {QStringLiteral("价格不低于"), QStringLiteral("无答复保护的件数")});
    auto* skip = Child<QCheckBox>(&dialog, "rule_skip_applied_before");
    EXPECT_FALSE(skip->isEnabled());
    // Kept as saved for when there is a history again.
    EXPECT_TRUE(dialog.Result().rules.skipAppliedBefore);
    auto* note = Child<QLabel>(&dialog, "标签_设置提示");
    EXPECT_TRUE(note->isVisibleTo(&dialog));
    EXPECT_TRUE(note->text().contains(QStringLiteral("价格不低于、无答复保护的件数")));
}

// With the daily run ticked and no remembered login to run with, the page says the run will fail.
TEST(SettingsDialog, WarnsThatTheDailyRunWillFailWithoutARememberedLogin) {
    app::SettingsDialog dialog(RunSettings{}, true, {});
    dialog.ShowPage(app::SettingsDialog::AssistantPage);
    auto* warning = Child<QLabel>(&dialog, "标签_定时运行需要登录");
    auto* remember = Child<QCheckBox>(&dialog, "remember_login");
    auto* daily = Child<QCheckBox>(&dialog, "选择框_每天定时运行");
    // The page knows what is stored once the bus (and a keyring on it) has answered.
    ASSERT_TRUE(testing_support::WaitUntil(
        [&] { return dialog.Login()->StoredNow() != app::RememberLoginWidget::Stored::Checking; }, 30000));
    remember->setChecked(false);
    EXPECT_FALSE(warning->isVisibleTo(&dialog));
    daily->setChecked(true);
    EXPECT_TRUE(warning->isVisibleTo(&dialog));
    EXPECT_TRUE(warning->text().contains(QStringLiteral("退出码 3")));
    if (remember->isEnabled()) {
        // A keyring at hand: a tick alone stores nothing, so the warning stays until OK has saved.
        remember->setChecked(true);
        EXPECT_TRUE(warning->isVisibleTo(&dialog));
    }
    daily->setChecked(false);
    EXPECT_FALSE(warning->isVisibleTo(&dialog));
    dialog.reject();
    app::WaitForDailyRunWork();
}

// The explanation of "按中奖机会勾选…" keeps its formula on one line.
TEST(OddsDialog, TheFormulaDoesNotBreak) {
    app::OddsDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* explain = Child<QLabel>(&dialog, "标签_按中奖机会勾选说明");
    const QString formula = QStringLiteral("份数÷（人数＋1）");
    const int at = explain->text().indexOf(formula);
    ASSERT_GE(at, 0);
    // Laid out at the label's width, the text up to the formula's end fits the first line.
    QTextLayout layout(explain->text(), explain->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(explain->contentsRect().width());
    layout.endLayout();
    EXPECT_GE(first.textLength(), at + formula.size()) << explain->width();
}

class RulesInTheMainWindow : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove(app::AppSettings::DefaultPath()); }
    void TearDown() override {
        window.reset();
        QFile::remove(app::AppSettings::DefaultPath());
    }

    void Open() {
        window = std::make_unique<app::MainWindow>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Rows priced 5.5, 15.5, 25.5, ... with their tick as given.
    void AddRows(const std::vector<bool>& ticks) {
        collect::Toolkit& kit = window->Toolkit();
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            const int row = kit.AppendRow(collect::kItemList);
            kit.SetCellText(collect::kItemList, row, collect::kColTitle, "商品" + std::to_string(i));
            kit.SetCellText(collect::kItemList, row, collect::kColId, std::to_string(100 + i));
            kit.SetCellText(collect::kItemList, row, collect::kColPrice, std::to_string(5 + 10 * i) + ".5");
            kit.SetTick(collect::kItemList, row, ticks[i]);
        }
        window->List()->Model().Flush();
    }

    QAction* MenuEntry(const QString& text) {
        for (QAction* action : window->ListMenu()->actions()) {
            if (QString(action->text()).remove(QRegularExpression(QStringLiteral("\\(&.\\)"))) == text) {
                return action;
            }
        }
        return nullptr;
    }

    std::unique_ptr<app::MainWindow> window;
};

TEST_F(RulesInTheMainWindow, TickByRulesFromTheListMenuTicksPassingRowsSavesAndReportsInTheTitle) {
    Open();
    AddRows({true, false, true, false});
    EXPECT_EQ(window->List()->contextMenuPolicy(), Qt::CustomContextMenu);
    QAction* entry = MenuEntry(QStringLiteral("按条件勾选…"));
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(MenuEntry(QStringLiteral("设置…")), nullptr);
    entry->trigger();
    app::SettingsDialog* dialog = window->Rules().Dialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return dialog->isVisible(); }));
    // Opened to tick, it says so; opened as the settings, it says it leaves the ticks alone.
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("按条件勾选"));
    EXPECT_EQ(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->text(),
              QStringLiteral("保存并勾选"));
    Child<QCheckBox>(dialog, "rule_price_from")->setChecked(true);
    Child<QDoubleSpinBox>(dialog, "rule_price_from_value")->setValue(15.5);
    Child<QCheckBox>(dialog, "rule_price_to")->setChecked(true);
    Child<QDoubleSpinBox>(dialog, "rule_price_to_value")->setValue(30.0);
    dialog->accept();

    collect::Toolkit& kit = window->Toolkit();
    const int expected[] = {0, 1, 1, 0};
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(kit.Tick(collect::kItemList, r), expected[r]) << r;
    }
    EXPECT_EQ(window->Title().Text(app::TitleBoard::Slot::Notice), QStringLiteral("按条件勾选了 2 件，共 4 件"));
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("按条件勾选了 2 件，共 4 件")));
    const RunSettings saved = app::AppSettings().Load();
    EXPECT_EQ(saved.rules.priceFrom, 15.5);
    EXPECT_EQ(saved.rules.priceTo, 30.0);
}

TEST_F(RulesInTheMainWindow, TheSettingsEntryAndLinkOpenTheDialogWithoutTickingAnything) {
    Open();
    AddRows({true, true});
    auto* link = window->findChild<QLabel*>(QStringLiteral("链接_设置"));
    ASSERT_NE(link, nullptr);
    // In free space of the usage notes: it overlaps no other control of the window.
    EXPECT_EQ(link->parentWidget()->objectName(), QStringLiteral("分组框1"));
    const QRect area(link->mapTo(window.get(), QPoint(0, 0)), link->size());
    for (QWidget* other : window->findChildren<QWidget*>()) {
        if (other == link || other->isAncestorOf(link) || !other->isVisible() || other->isWindow() ||
            (other->parentWidget() != window.get() && other->parentWidget() != link->parentWidget())) {
            continue;
        }
        const QRect r(other->mapTo(window.get(), QPoint(0, 0)), other->size());
        EXPECT_FALSE(r.intersects(area)) << other->objectName().toStdString();
    }

    emit link->linkActivated(QStringLiteral("#settings"));
    app::SettingsDialog* dialog = window->Rules().Dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("设置"));
    EXPECT_EQ(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
    Child<QCheckBox>(dialog, "guard_enabled")->setChecked(true);
    Child<QSpinBox>(dialog, "guard_k")->setValue(4);
    Child<QCheckBox>(dialog, "rule_price_to")->setChecked(true);
    dialog->accept();
    EXPECT_EQ(window->Toolkit().Tick(collect::kItemList, 0), 1);
    EXPECT_EQ(window->Toolkit().Tick(collect::kItemList, 1), 1);
    EXPECT_TRUE(window->Rules().Current().guard.enabled);
    EXPECT_EQ(app::AppSettings().Load().guard.unclearRowsInARow, 4);

    // The menu entry opens the same dialog; cancelling it keeps the saved values.
    MenuEntry(QStringLiteral("设置…"))->trigger();
    dialog = window->Rules().Dialog();
    ASSERT_NE(dialog, nullptr);
    Child<QCheckBox>(dialog, "guard_enabled")->setChecked(false);
    dialog->reject();
    EXPECT_TRUE(window->Rules().Current().guard.enabled);
    EXPECT_TRUE(app::AppSettings().Load().guard.enabled);
}

TEST_F(RulesInTheMainWindow, BadValuesInTheFileAreNamedInTheDialog) {
    QDir().mkpath(QFileInfo(app::AppSettings::DefaultPath()).absolutePath());
    WriteFile(app::AppSettings::DefaultPath(), "[guard]\nunclear_rows_in_a_row=99\n");
    Open();
    EXPECT_EQ(window->Rules().Current().guard.unclearRowsInARow, 5);
    window->Rules().OpenDialog(app::SettingsDialog::GuardPage, false);
    app::SettingsDialog* dialog = window->Rules().Dialog();
    ASSERT_NE(dialog, nullptr);
    auto* note = Child<QLabel>(dialog, "标签_设置提示");
    EXPECT_TRUE(note->text().contains(QStringLiteral("无答复保护的件数")));
    dialog->reject();
}

TEST_F(RulesInTheMainWindow, ClosingOpensTheUsagePageUnlessTurnedOff) {
    QDir().mkpath(QFileInfo(app::AppSettings::DefaultPath()).absolutePath());
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open);
        WriteFile(app::AppSettings::DefaultPath(), open ? "" : "[window]\nopen_usage_on_close=false\n");
        testing_support::UrlRecorder recorder;
        window = std::make_unique<app::MainWindow>();
        window->Open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_EQ(window->Rules().OpenUsageOnClose(), open);
        window->close();
        EXPECT_EQ(recorder.opened.size(), open ? 1u : 0u);
        window.reset();
    }

    // Turned off in the dialog, it is saved with the other settings.
    WriteFile(app::AppSettings::DefaultPath(), "");
    Open();
    window->Rules().OpenDialog(app::SettingsDialog::WindowPage, false);
    app::SettingsDialog* dialog = window->Rules().Dialog();
    ASSERT_NE(dialog, nullptr);
    auto* box = Child<QCheckBox>(dialog, "window_open_usage_on_close");
    EXPECT_TRUE(box->isChecked());
    box->setChecked(false);
    dialog->accept();
    EXPECT_FALSE(window->Rules().OpenUsageOnClose());
    app::AppSettings saved;
    saved.Load();
    EXPECT_FALSE(saved.OpenUsageOnClose());
}

TEST_F(RulesInTheMainWindow, SavedRulesAreAppliedWhenACollectionEndsOnlyWhenAskedFor) {
    const std::string answer =
        "{\"data\":[{\"title\": \"A\",\"itemId\":7,\"requestNum\":3,\"totalNum\":3,\"currentPrice\":12.5,\"e\":0},"
        "{\"title\": \"B\",\"itemId\":8,\"requestNum\":3,\"totalNum\":3,\"currentPrice\":14.5,\"e\":0}]}";
    testing_support::LoopbackServer server(
        [&](const testing_support::RecordedRequest&) { return testing_support::LoopbackServer::Make(200, answer); });
    const QByteArray oldHost = qgetenv("QUORVANE_TRIAL_HOST");
    qputenv("QUORVANE_TRIAL_HOST", QByteArray::fromStdString(server.HostPort()));
    QDir().mkpath(QFileInfo(app::AppSettings::DefaultPath()).absolutePath());

    for (const bool after : {false, true}) {
        SCOPED_TRACE(after);
        WriteFile(app::AppSettings::DefaultPath(),
                  QByteArray("[rules]\nprice_to=13\napply_after_collect=") + (after ? "true" : "false") + "\n");
        Open();
        window->Toolkit().SetTicked("选择框_美容_面膜", true);
        QTest::mouseClick(window->Toolkit().Find("按钮_采集"), Qt::LeftButton);
        collect::Toolkit& kit = window->Toolkit();
        // The collection runs on its own thread; the button reads "1.采集" again when it has ended.
        ASSERT_TRUE(WaitUntil([&] { return kit.Text("按钮_采集") == "1.采集"; }));
        ASSERT_EQ(kit.RowCount(collect::kItemList), 2);
        EXPECT_EQ(kit.Tick(collect::kItemList, 0), after ? 1 : 0);
        EXPECT_EQ(kit.Tick(collect::kItemList, 1), 0);
        EXPECT_EQ(window->Title().Text(app::TitleBoard::Slot::Notice),
                  after ? QStringLiteral("按条件勾选了 1 件，共 2 件") : QString());
        window.reset();
    }
    qputenv("QUORVANE_TRIAL_HOST", oldHost);
}

} // namespace
