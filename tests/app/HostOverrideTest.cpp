// Host variables (tests, the simulator, demonstrations) are never silent: the window's title and
// the start-up line say they are set, and whether they leave this machine.

#include <QLabel>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "AppTesting.h"
#include "app/common/Addresses.h"
#include "app/common/LockFolder.h"
#include "app/login/LoginWindow.h"
#include "app/window/MainWindow.h"
#include "app/window/TitleBoard.h"

namespace {

const char* const kHostVariables[] = {"QUORVANE_TRIAL_HOST",         "QUORVANE_LOGIN_HOST",    "QUORVANE_TOKEN_HOST",
                                      "QUORVANE_MOBILE_DETAIL_HOST", "QUORVANE_COOKIE_DOMAIN", "QUORVANE_LOGIN_URL"};

const QString kLockNote = QStringLiteral("　〔锁文件的文件夹已由环境变量改写〕");

// The lock files' folder moved by its variable, in any build: two programs that disagree on it
// would never wait for each other, so the title and the start-up line say it, naming the folder.
TEST(HostOverrideNotice, TheLockFolderVariableIsSaidInTheTitleAndOnStderr) {
    const std::string kept = std::getenv("QUORVANE_LOCK_FOLDER") ? std::getenv("QUORVANE_LOCK_FOLDER") : "";
    ASSERT_FALSE(kept.empty()) << "the tests' own lock folder";
    const struct {
        const char* name;
        const char* value;
        QString note;
        QString shown; // the folder as the line shows it; empty for no line
    } cases[] = {
        {"set", kept.c_str(), kLockNote, QString::fromStdString(kept)},
        {"an unprintable path", "/tmp/a\x1b[2Jb", kLockNote, QStringLiteral("/tmp/a?[2Jb")},
        {"empty", "", QString(), QString()},
        {"unset", nullptr, QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.value == nullptr) {
            unsetenv("QUORVANE_LOCK_FOLDER");
        } else {
            setenv("QUORVANE_LOCK_FOLDER", c.value, 1);
        }
        EXPECT_EQ(app::LockFolderOverrideTitleNote(), c.note);
        EXPECT_EQ(QString::fromStdString(app::LockFolderOverrideLine()),
                  c.shown.isEmpty() ? QString()
                                    : QStringLiteral("quorvane: 锁文件的文件夹由环境变量改写：QUORVANE_LOCK_FOLDER=") +
                                          c.shown + QStringLiteral("；只与同样设置它的程序互相等待\n"));
    }
    setenv("QUORVANE_LOCK_FOLDER", kept.c_str(), 1);
    testing_support::PointHostsAtClosedPorts();
    app::MainWindow window;
    EXPECT_TRUE(window.windowTitle().endsWith(kLockNote)) << window.windowTitle().toStdString();
}

TEST(HostOverrideNotice, TheTitleKeepsItAfterTheProgressTextsAndStderrNamesTheVariables) {
    const struct {
        const char* name;
        const char* trialHost; // nullptr: every host variable unset
        QString note;
        const char* said; // in the start-up line, "" for no line
    } cases[] = {
        {"none set", nullptr, QString(), ""},
        {"this machine", "127.0.0.1:18080", QStringLiteral("〔主机地址已由环境变量改为本机〕"),
         "QUORVANE_TRIAL_HOST=127.0.0.1:18080, QUORVANE_LOGIN_HOST=127.0.0.1:1"},
        {"another machine", "try.example.com", QStringLiteral("〔主机地址已由环境变量改为别的机器，不使用记住的登录〕"),
         "QUORVANE_TRIAL_HOST=try.example.com"},
        // The program itself refuses to start so; a window made anyway says it too.
        {"this machine beside real hosts", "",
         QStringLiteral("〔主机地址只有部分由环境变量改为本机，不使用记住的登录〕"),
         "QUORVANE_TRIAL_HOST=127.0.0.1:18080"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.trialHost == nullptr || *c.trialHost == '\0') {
            for (const char* variable : kHostVariables) {
                unsetenv(variable);
            }
            if (c.trialHost != nullptr) {
                setenv("QUORVANE_TRIAL_HOST", "127.0.0.1:18080", 1);
            }
        } else {
            testing_support::PointHostsAtClosedPorts();
            setenv("QUORVANE_TRIAL_HOST", c.trialHost, 1);
        }
        const std::string line = app::HostOverrideLine();
        if (*c.said == '\0') {
            EXPECT_EQ(line, "");
        } else {
            EXPECT_EQ(line.find("quorvane: "), 0u) << line;
            EXPECT_NE(line.find(c.said), std::string::npos) << line;
            EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
            EXPECT_EQ(QString::fromStdString(line).contains(QStringLiteral("不读取也不保存记住的登录")),
                      c.note.contains(QStringLiteral("不使用记住的登录")));
        }

        app::MainWindow window;
        const QString plain = window.Title().PlainTitle();
        // The tests' own lock folder is said after the hosts.
        const QString notes = (c.note.isEmpty() ? QString() : QString(QStringLiteral("　") + c.note)) + kLockNote;
        EXPECT_EQ(window.windowTitle(), plain + notes);
        // The progress texts keep their place before the plain title; the notes stay after it.
        window.Title().Set(app::TitleBoard::Slot::Collect, QStringLiteral("采集中：第 1/3 页，已采集 2 件"), false);
        EXPECT_TRUE(window.windowTitle().startsWith(QStringLiteral("采集中：第 1/3 页，已采集 2 件 - ") + plain));
        EXPECT_TRUE(window.windowTitle().endsWith(plain + notes));
        window.Title().Set(app::TitleBoard::Slot::Collect, QString(), false);
        EXPECT_TRUE(window.windowTitle().startsWith(plain));
    }
    testing_support::PointHostsAtClosedPorts();
}

TEST(RememberNote, SitsInTheFreeSpaceRightOfTheButtonAndShowsTheReasonAsPlainText) {
    app::LoginWindow login(nullptr, app::LoginWindow::PageLoad::Later);
    auto* note = login.findChild<QLabel*>(QStringLiteral("remember_note"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isHidden());
    EXPECT_TRUE(login.rect().contains(note->geometry()));
    for (QWidget* other : login.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other != note) {
            EXPECT_FALSE(other->geometry().intersects(note->geometry())) << other->objectName().toStdString();
        }
    }
    const QString why = QStringLiteral("未能从密钥环读取登录：密钥环没有及时答复<b>x</b>");
    login.ShowRememberNote(why);
    EXPECT_FALSE(note->isHidden());
    EXPECT_EQ(note->text(), why);
    EXPECT_EQ(note->textFormat(), Qt::PlainText);
    login.ShowRememberNote(QString());
    EXPECT_TRUE(note->isHidden());
}

} // namespace
