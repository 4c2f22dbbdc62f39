// The collection plan kept for the unattended run: what the collect button saves, and what a
// hand-edited file can hold.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "AppTesting.h"
#include "app/common/AppSettings.h"
#include "app/common/HistoryWork.h"
#include "app/window/MainWindow.h"
#include "app/window/QtToolkit.h"
#include "collect/CategoryTable.h"
#include "support/LoopbackServer.h"

namespace {

int Number(const char* box) {
    for (const collect::CategoryEntry& entry : collect::CategoryTable()) {
        if (std::string(entry.box) == box) {
            return entry.number;
        }
    }
    return 0;
}

TEST(CollectPlanFile, SavedPlansComeBackAndUnusableOnesReadAsNone) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quorvane.ini"));
    app::AppSettings settings(path);
    EXPECT_FALSE(settings.LoadPlan().has_value()) << "none saved yet";

    collect::CollectPlan plan;
    plan.categories = {1, 7, 111};
    plan.byKeyword = true;
    plan.keyword = "面膜, \"新款\"";
    plan.pages = 10;
    ASSERT_TRUE(settings.SavePlan(plan));
    const auto back = settings.LoadPlan();
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->categories, plan.categories);
    EXPECT_TRUE(back->byKeyword);
    EXPECT_EQ(back->keyword, plan.keyword);
    EXPECT_EQ(back->pages, 10);

    struct Case {
        const char* file;
        bool usable;
    };
    const Case cases[] = {
        {"[plan]\ncategories=3\nby_keyword=false\nkeyword=\npages=2\n", true},
        {"[plan]\ncategories=\"3,17\"\nby_keyword=false\nkeyword=\npages=2\n", true},
        {"[plan]\ncategories=3\nby_keyword=false\nkeyword=\npages=0\n", false},
        {"[plan]\ncategories=3\nby_keyword=false\nkeyword=\npages=11\n", false},
        {"[plan]\ncategories=0\nby_keyword=false\nkeyword=\npages=1\n", false},
        {"[plan]\ncategories=112\nby_keyword=false\nkeyword=\npages=1\n", false},
        {"[plan]\ncategories=x\nby_keyword=false\nkeyword=\npages=1\n", false},
        {"[plan]\ncategories=3\nby_keyword=yes\nkeyword=\npages=1\n", false},
    };
    for (const Case& c : cases) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.file);
        file.close();
        EXPECT_EQ(app::AppSettings(path).LoadPlan().has_value(), c.usable) << c.file;
    }
}

TEST(CollectPlanFile, TheCollectButtonSavesWhatItCollects) {
    testing_support::LoopbackServer server([](const testing_support::RecordedRequest&) {
        return testing_support::LoopbackServer::Make(200, "{\"data\":[]}");
    });
    const QByteArray oldHost = qgetenv("QUORVANE_TRIAL_HOST");
    qputenv("QUORVANE_TRIAL_HOST", QByteArray::fromStdString(server.HostPort()));
    QFile::remove(app::AppSettings::DefaultPath());

    auto window = std::make_unique<app::MainWindow>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    collect::Toolkit& kit = window->Toolkit();
    auto collect = [&] {
        QTest::mouseClick(window->Toolkit().Find("按钮_采集"), Qt::LeftButton);
        EXPECT_TRUE(testing_support::WaitUntil([&] { return kit.Text("按钮_采集") == "1.采集"; }));
        app::WaitForHistoryWork();
    };

    kit.SetTicked("选择框_美容_面膜", true);
    kit.SetText("编辑框_页数", "3");
    collect();
    auto plan = app::AppSettings().LoadPlan();
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->categories, std::vector<int>{Number("选择框_美容_面膜")});
    EXPECT_FALSE(plan->byKeyword);
    EXPECT_EQ(plan->pages, 3);

    kit.SetTicked("选择框_关键词", true);
    kit.SetText("编辑框_关键词", "保温杯");
    collect();
    plan = app::AppSettings().LoadPlan();
    ASSERT_TRUE(plan.has_value());
    EXPECT_TRUE(plan->byKeyword);
    EXPECT_EQ(plan->keyword, "保温杯");

    // A collection of nothing leaves the saved plan as it was.
    kit.SetText("编辑框_关键词", "");
    collect();
    plan = app::AppSettings().LoadPlan();
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->keyword, "保温杯");

    window.reset();
    qputenv("QUORVANE_TRIAL_HOST", oldHost);
}

} // namespace
