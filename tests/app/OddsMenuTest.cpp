// "按中奖机会勾选…" in the item list's menu: the count proposed from the history's learned daily
// limit or the setting's default, and the rows it ticks.

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSpinBox>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

#include "AppTesting.h"
#include "app/common/AppSettings.h"
#include "app/common/GbkQt.h"
#include "app/common/HistoryWork.h"
#include "app/window/ItemListModel.h"
#include "app/window/ItemListView.h"
#include "app/window/MainWindow.h"
#include "app/window/OddsDialog.h"
#include "app/window/QtToolkit.h"
#include "app/window/RuleCommands.h"
#include "app/window/StatusLine.h"
#include "app/window/TitleBoard.h"
#include "collect/Listing.h"
#include "history/HistoryStore.h"
#include "support/TempFolder.h"

namespace {

using app::FromGbk;
using collect::kItemList;
using testing_support::WaitUntil;

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kEarlier = 1'717'000'000;

// Ids 101 to 106 with their applicants and units, and their ticks before the command. By
// units / (applicants + 1): 102 (9), 103 and 105 (2, in list order), 104 (1), 101, 106.
struct ListRow {
    const char* id;
    const char* applicants;
    const char* units;
    bool ticked;
};
constexpr ListRow kRows[] = {
    {"101", "9", "1", true},  {"102", "0", "9", false}, {"103", "1", "4", false},
    {"104", "3", "4", false}, {"105", "0", "2", false}, {"106", "99", "1", true},
};

class OddsMenu : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::CloseAllWindows();
        if (const char* old = std::getenv("XDG_DATA_HOME")) {
            oldData_ = old;
        }
        setenv("XDG_DATA_HOME", data.Path().c_str(), 1);
        QFile::remove(app::AppSettings::DefaultPath());
    }

    void TearDown() override {
        window.reset();
        app::WaitForHistoryWork();
        testing_support::CloseAllWindows();
        QFile::remove(app::AppSettings::DefaultPath());
        setenv("XDG_DATA_HOME", oldData_.c_str(), 1);
    }

    std::string Folder() const { return data / "quorvane"; }

    void OpenWindow() {
        window = std::make_unique<app::MainWindow>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(WaitUntil([&] { return window->HistoryReady(); }));
        collect::Toolkit& kit = window->Toolkit();
        for (const ListRow& r : kRows) {
            const int row = kit.AppendRow(kItemList);
            kit.SetCellText(kItemList, row, collect::kColTitle, std::string("商品") + r.id);
            kit.SetCellText(kItemList, row, collect::kColId, r.id);
            kit.SetCellText(kItemList, row, collect::kColApplicants, r.applicants);
            kit.SetCellText(kItemList, row, collect::kColUnits, r.units);
            kit.SetCellText(kItemList, row, collect::kColPrice, "10");
            kit.SetTick(kItemList, row, r.ticked);
        }
        window->List()->Model().Flush();
    }

    // Chooses the entry from the list's menu and waits until the dialog proposes a count.
    app::OddsDialog* OpenOddsDialog() {
        QAction* entry = nullptr;
        for (QAction* action : window->ListMenu()->actions()) {
            entry = action->objectName() == QStringLiteral("动作_按中奖机会勾选") ? action : entry;
        }
        EXPECT_NE(entry, nullptr);
        if (!entry) {
            return nullptr;
        }
        entry->trigger();
        app::OddsDialog* dialog = window->Rules().Odds();
        EXPECT_NE(dialog, nullptr);
        if (dialog && !WaitUntil([&] { return dialog->isVisible() && dialog->CountBox()->isEnabled(); })) {
            ADD_FAILURE() << "no count proposed";
            return nullptr;
        }
        return dialog;
    }

    std::string Ticks() {
        std::string out;
        for (int row = 0; row < window->List()->Model().Rows(); ++row) {
            out += std::to_string(window->Toolkit().Tick(kItemList, row));
        }
        return out;
    }

    QString TitleNote() { return window->Title().Text(app::TitleBoard::Slot::Notice); }

    testing_support::TempFolder data;
    std::unique_ptr<app::MainWindow> window;

private:
    std::string oldData_;
};

TEST_F(OddsMenu, ProposesTheLearnedLimitAndTicksTheBestRowsNeverAppliedForBefore) {
    {
        std::int64_t now = kEarlier;
        history::HistoryStore earlier([&now] { return now; });
        ASSERT_EQ(earlier.Open(Folder()).status, history::OpenStatus::kOpen);
        // Two days that ended at the limit, after 4 and after 3 applications: lower middle 3.
        int item = 900;
        for (const int sent : {4, 3}) {
            now += kDay;
            const std::int64_t run = earlier.BeginRun();
            for (int i = 0; i < sent; ++i) {
                ASSERT_TRUE(earlier.RecordApplication(run, {std::to_string(++item), "", {}, "申请成功", ""}));
            }
            ASSERT_TRUE(earlier.RecordApplication(run, {std::to_string(++item), "", {}, "达到上限", ""}));
            ASSERT_TRUE(earlier.EndRun(run, sent + 1, history::RunEnding::kDailyLimit));
        }
        ASSERT_TRUE(earlier.RecordApplication(0, {"102", "", {}, "重复申请", ""}));
    }
    OpenWindow();
    app::OddsDialog* dialog = OpenOddsDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Count(), 3);
    EXPECT_EQ(dialog->Source()->text(), QStringLiteral("按最近 2 天达到上限前的申请数"));
    dialog->accept();
    EXPECT_TRUE(WaitUntil([&] { return Ticks() == "001110"; })) << Ticks();
    EXPECT_EQ(TitleNote(), QStringLiteral("按中奖机会勾选了 3 件，共 6 件"));
    EXPECT_EQ(window->Status()->Text(), QStringLiteral("按中奖机会勾选了 3 件，共 6 件"));

    // Changed by hand: that many.
    dialog = OpenOddsDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->CountBox()->setValue(1);
    dialog->accept();
    EXPECT_TRUE(WaitUntil([&] { return Ticks() == "001000"; })) << Ticks();
    EXPECT_EQ(TitleNote(), QStringLiteral("按中奖机会勾选了 1 件，共 6 件"));

    // Cancelled: nothing changes.
    dialog = OpenOddsDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->CountBox()->setValue(6);
    dialog->reject();
    app::WaitForHistoryWork();
    QTest::qWait(50);
    EXPECT_EQ(Ticks(), "001000");
}

TEST_F(OddsMenu, WithoutLimitDaysOrWithoutAHistoryTheSettingsDefaultIsProposed) {
    collect::RunSettings settings;
    settings.odds.defaultLimit = 2;
    ASSERT_TRUE(app::AppSettings().Save(settings));
    const struct {
        const char* name;
        bool historyOn;
        const char* ticks; // 102 is known as applied for before only with the history
    } cases[] = {{"history without limit days", true, "001010"}, {"no history", false, "011000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Folder());
        if (c.historyOn) {
            history::HistoryStore earlier;
            ASSERT_EQ(earlier.Open(Folder()).status, history::OpenStatus::kOpen);
            ASSERT_TRUE(earlier.RecordApplication(0, {"102", "", {}, "申请成功", ""}));
            ASSERT_TRUE(earlier.RecordApplication(0, {"103", "", {}, "达到上限", ""}));
        } else {
            testing_support::WriteFileBytes(Folder(), "a file where the folder should be");
        }
        OpenWindow();
        EXPECT_EQ(window->History().Enabled(), c.historyOn);
        app::OddsDialog* dialog = OpenOddsDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->Count(), 2);
        EXPECT_EQ(dialog->Source()->text(), QStringLiteral("无达到上限的记录，使用设置的默认值"));
        dialog->accept();
        EXPECT_TRUE(WaitUntil([&] { return Ticks() == c.ticks; })) << Ticks();
        EXPECT_EQ(TitleNote(), QStringLiteral("按中奖机会勾选了 2 件，共 6 件"));
        window.reset();
        app::WaitForHistoryWork();
        testing_support::CloseAllWindows();
    }
}

} // namespace
