// The main window after a capture: its title warns of a missing login only on certain signs (a
// token answer that is empty or a page, no cookie at all for the platform's domain), and the
// warning goes only on evidence of a login (a collection that got listing rows), not on any end.

#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include "AppTesting.h"
#include "app/window/MainWindow.h"
#include "app/window/QtToolkit.h"
#include "app/window/TitleBoard.h"
#include "http/CookieStore.h"
#include "session/Globals.h"
#include "support/Simulator.h"

namespace {

using testing_support::Simulator;
using testing_support::WaitUntil;

const QString kWarning = QStringLiteral("未检测到登录：请关闭程序，登录后再试");

class LoginSignal : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::CloseAllWindows();
        platform.ExportEnvironment();
        platform.SetItemsPerPage(2);
    }

    void TearDown() override {
        testing_support::CloseAllWindows();
        testing_support::PointHostsAtClosedPorts();
    }

    // The window as the capture opens it, with this store and token.
    void OpenAfterCapture(bool otherCookie, bool loginCookie, const std::string& token) {
        http::CookieStore::Shared().Clear();
        if (otherCookie) {
            ASSERT_TRUE(http::CookieStore::Shared().SetFromHeader(platform.Url("/"), "_tb_token_=visitor; Path=/"));
        }
        if (loginCookie) {
            ASSERT_TRUE(http::CookieStore::Shared().SetFromHeader(platform.Url("/member/login.jhtml"),
                                                                  std::string(Simulator::kLoginCookie) +
                                                                      "=1f2e3d; Path=/; HttpOnly"));
        }
        session::RequestToken.Set(token);
        main = new app::MainWindow();
        main->setAttribute(Qt::WA_DeleteOnClose);
        main->Open();
        main->CheckLogin();
    }

    Simulator platform;
    testing_support::UrlRecorder recorder;
    QPointer<app::MainWindow> main;
};

TEST_F(LoginSignal, TheTitleWarnsOnlyOnCertainSigns) {
    struct Case {
        const char* name;
        bool otherCookie;
        bool loginCookie;
        std::string token;
        bool warned;
    };
    const Case cases[] = {
        {"logged in", true, true, "simtoken0123456789", false},
        // The platform may name its login cookie otherwise: no alarm.
        {"other cookie names only", true, false, "simtoken0123456789", false},
        {"no cookie at all", false, false, "simtoken0123456789", true},
        {"no token", true, true, "", true},
        {"a page for a token", true, true, "<html><body>login</body></html>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenAfterCapture(c.otherCookie, c.loginCookie, c.token);
        // The plain title, with the note on overridden hosts the tests' environment brings.
        const QString plain = main->Title().PlainTitle() + main->Title().LastingNote();
        EXPECT_EQ(main->windowTitle(), c.warned ? kWarning + QStringLiteral(" - ") + plain : plain);
        main->close();
        testing_support::RunDeferredDeletes();
    }
}

TEST_F(LoginSignal, TheWarningStaysThroughAnEndWithoutAListingAndGoesWithListingRows) {
    OpenAfterCapture(false, false, "");
    const QString plain = main->Title().PlainTitle() + main->Title().LastingNote();
    EXPECT_EQ(main->windowTitle(), kWarning + QStringLiteral(" - ") + plain);
    // Nothing chosen: the collection ends at once, and says nothing of the login.
    QTest::mouseClick(main->Toolkit().Find("按钮_采集"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return main->windowTitle().contains(QStringLiteral("未选择分类或关键词")); }));
    EXPECT_EQ(main->Title().Text(app::TitleBoard::Slot::Login), kWarning);
    EXPECT_TRUE(main->windowTitle().startsWith(kWarning)) << main->windowTitle().toStdString();

    QTest::mouseClick(main->Toolkit().Find("选择框_美容_面膜"), Qt::LeftButton);
    QTest::mouseClick(main->Toolkit().Find("按钮_采集"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return main->windowTitle().contains(QStringLiteral("采集完成：共 2 件")); }));
    EXPECT_TRUE(main->Title().Text(app::TitleBoard::Slot::Login).isEmpty());
    EXPECT_EQ(main->windowTitle(), QStringLiteral("采集完成：共 2 件 - ") + plain);
}

} // namespace
