// The main window after a capture without a login: its title says so until the first collection
// ends; with the login cookie in the store and a token that looks like one it says nothing.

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
    void OpenAfterCapture(bool loginCookie, const std::string& token) {
        http::CookieStore::Shared().Clear();
        ASSERT_TRUE(http::CookieStore::Shared().SetFromHeader(platform.Url("/"), "_tb_token_=visitor; Path=/"));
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

TEST_F(LoginSignal, TheTitleSaysWhenNoLoginIsSeen) {
    struct Case {
        const char* name;
        bool loginCookie;
        std::string token;
        bool warned;
    };
    const Case cases[] = {
        {"logged in", true, "simtoken0123456789", false},
        {"no login cookie", false, "simtoken0123456789", true},
        {"no token", true, "", true},
        {"a page for a token", true, "<html><body>login</body></html>", true},
    };
    for (const Case& c : cases) {
        OpenAfterCapture(c.loginCookie, c.token);
        // The plain title, with the note on overridden hosts the tests' environment brings.
        const QString plain = main->Title().PlainTitle() + main->Title().LastingNote();
        EXPECT_EQ(main->windowTitle(), c.warned ? kWarning + QStringLiteral(" - ") + plain : plain) << c.name;
        main->close();
        testing_support::RunDeferredDeletes();
    }
}

TEST_F(LoginSignal, TheWarningStaysUntilTheFirstCollectionEnds) {
    OpenAfterCapture(false, "");
    const QString plain = main->Title().PlainTitle() + main->Title().LastingNote();
    EXPECT_EQ(main->windowTitle(), kWarning + QStringLiteral(" - ") + plain);
    QTest::mouseClick(main->Toolkit().Find("选择框_美容_面膜"), Qt::LeftButton);
    QTest::mouseClick(main->Toolkit().Find("按钮_采集"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return main->Toolkit().Text("按钮_采集") == "1.采集"; }));
    EXPECT_EQ(main->windowTitle(), QStringLiteral("采集完成：共 2 件 - ") + plain);
}

} // namespace
