// The settings dialog's login page against a real keyring and a stand-in systemctl: nothing changes
// before OK, Cancel leaves the timer, the settings file and the keyring as they were, a deletion
// the keyring refuses keeps the box ticked, and the page calls the daily run set only with a login
// stored (ticking 记住登录 and OK saves the running session's).

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QThread>
#include <QTimeEdit>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "BusTesting.h"
#include "app/common/AppSettings.h"
#include "app/common/SessionVault.h"
#include "app/window/settings/DailyRunWidget.h"
#include "app/window/settings/RememberLoginWidget.h"
#include "app/window/settings/SettingsDialog.h"
#include "http/CookieStore.h"
#include "schedule/DailyTimer.h"

namespace {

using app::VaultResult;
using Stored = app::RememberLoginWidget::Stored;

using bus_testing::WaitFor;

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::vector<http::Cookie> Login() {
    http::CookieStore store;
    store.SetFromHeader("http://127.0.0.1/", "sess=remembered-7f3a; Path=/; HttpOnly");
    return store.All();
}

class SettingsOnTheBus : public ::testing::Test {
protected:
    void SetUp() override {
        const QString problem = keyring.Start();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        Prepare();
    }

    void TearDown() override {
        CleanUp();
        keyring.Stop();
    }

    // The start every test has: a login remembered, a timer at 08:00, the dialog open on the page.
    void Prepare() {
        ASSERT_TRUE(app::SaveSessionNow(Login()).ok());

        // A systemctl that logs its calls and succeeds, found first in PATH.
        bin = QDir(QString::fromLocal8Bit(qgetenv("HOME"))).filePath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        calls = bin + QStringLiteral("/calls");
        QFile script(bin + QStringLiteral("/systemctl"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\necho \"$*\" >> '" + calls.toLocal8Bit() + "'\nexit 0\n");
        script.close();
        chmod(script.fileName().toLocal8Bit().constData(), 0755);
        oldPath = qgetenv("PATH");
        qputenv("PATH", bin.toLocal8Bit() + ":" + oldPath);

        // Remembered, a timer at 08:00 and some rules in the file.
        unitFolder = QString::fromStdString(schedule::UserUnitFolder());
        ASSERT_TRUE(schedule::DailyTimer(unitFolder.toStdString()).Enable({8, 0}, "/bin/sh").ok());
        collect::RunSettings rules;
        rules.rules.priceTo = 30;
        ASSERT_TRUE(app::AppSettings().Save(rules));
        {
            QSettings file(app::AppSettings::DefaultPath(), QSettings::IniFormat);
            app::SetRememberLogin(file, true);
        }
        QFile::remove(calls);
        timerBefore = ReadAll(TimerFile());
        settingsBefore = ReadAll(app::AppSettings::DefaultPath());
        ASSERT_FALSE(timerBefore.isEmpty());
        ASSERT_FALSE(settingsBefore.isEmpty());

        Reopen(Stored::Yes);
        ASSERT_TRUE(dialog->Daily()->Toggle()->isChecked());
        ASSERT_TRUE(dialog->Login()->Remember()->isChecked());
    }

    // The dialog opened on the login page, once the timer and the keyring have answered.
    void Reopen(Stored expected) {
        // The timer rightly refuses a program below a folder others can write, as this test's own
        // is in a clone under /tmp; the stand-in systemctl starts nothing, so any program it
        // accepts will do.
        app::SetDailyRunProgram(QStringLiteral("/bin/sh"));
        dialog = std::make_unique<app::SettingsDialog>(collect::RunSettings{}, true, QStringList{});
        dialog->ShowPage(app::SettingsDialog::AssistantPage);
        dialog->show();
        ASSERT_TRUE(WaitFor([&] { return !dialog->Daily()->Busy(); }));
        ASSERT_TRUE(WaitFor([&] { return dialog->Login()->StoredNow() != Stored::Checking; }));
        ASSERT_EQ(dialog->Login()->StoredNow(), expected);
    }

    QLabel* Warning() const { return dialog->findChild<QLabel*>(QStringLiteral("标签_定时运行需要登录")); }

    void CleanUp() {
        dialog.reset();
        app::WaitForDailyRunWork();
        app::SetDailyRunProgram({});
        qputenv("PATH", oldPath);
        QFile::remove(TimerFile());
    }

    QString TimerFile() const { return unitFolder + QStringLiteral("/quorvane-daily.timer"); }

    // "忘记登录…", confirmed in its box.
    void Forget() {
        dialog->Login()->Forget()->click();
        QMessageBox* box = nullptr;
        ASSERT_TRUE(WaitFor([&] {
            box = dialog->findChild<QMessageBox*>(QStringLiteral("确认忘记登录"));
            return box != nullptr && box->isVisible();
        }));
        // Enter keeps the login; the box has no minimise or maximise button.
        ASSERT_NE(box->defaultButton(), nullptr);
        EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("取消"));
        EXPECT_EQ(box->buttonRole(box->defaultButton()), QMessageBox::RejectRole);
        EXPECT_FALSE(box->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        box->findChild<QAbstractButton*>(QStringLiteral("按钮_确认忘记登录"))->click();
    }

    bool Remembered() { return app::LoadSessionNow(10000).ok(); }

    bus_testing::KeyringDaemon keyring;
    QString bin;
    QString calls;
    QByteArray oldPath;
    QString unitFolder;
    QByteArray timerBefore;
    QByteArray settingsBefore;
    std::unique_ptr<app::SettingsDialog> dialog;
};

TEST_F(SettingsOnTheBus, CancelLeavesTimerFileSettingsFileAndKeyringAsTheyWereAndOkAppliesThem) {
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        if (ok) {
            // Afresh: the same start as the cancelled dialog had.
            CleanUp();
            Prepare();
            ASSERT_FALSE(HasFatalFailure());
        }
        dialog->Daily()->Time()->setTime(QTime(9, 0));
        Forget();
        EXPECT_FALSE(dialog->Login()->Remember()->isChecked());
        // Nothing has happened yet; the page says what OK will do.
        EXPECT_TRUE(dialog->Login()->Status()->text().contains(QStringLiteral("按“确定”后")));
        EXPECT_TRUE(dialog->Daily()->Pending()->text().contains(QStringLiteral("09:00")));
        EXPECT_EQ(dialog->Daily()->Status()->text(), QStringLiteral("已设置：每天 08:00 运行。"));
        EXPECT_EQ(ReadAll(TimerFile()), timerBefore);
        EXPECT_EQ(ReadAll(app::AppSettings::DefaultPath()), settingsBefore);

        if (!ok) {
            dialog->reject();
            EXPECT_FALSE(dialog->isVisible());
            app::WaitForDailyRunWork();
            QCoreApplication::processEvents();
            EXPECT_EQ(ReadAll(TimerFile()), timerBefore);
            EXPECT_EQ(ReadAll(app::AppSettings::DefaultPath()), settingsBefore);
            EXPECT_TRUE(Remembered());
            // systemctl was only asked whether it reaches a manager.
            EXPECT_FALSE(ReadAll(calls).contains("enable"));
            EXPECT_FALSE(ReadAll(calls).contains("daemon-reload"));
            continue;
        }
        dialog->accept();
        ASSERT_TRUE(WaitFor([&] { return dialog->result() == QDialog::Accepted; }));
        EXPECT_EQ(ReadAll(TimerFile()), QByteArray::fromStdString(schedule::TimerUnitText({9, 0})));
        const QSettings file(app::AppSettings::DefaultPath(), QSettings::IniFormat);
        EXPECT_FALSE(app::RememberLogin(file));
        EXPECT_FALSE(Remembered());
        EXPECT_TRUE(dialog->Report().contains(QStringLiteral("已忘记登录"))) << dialog->Report().toStdString();
        EXPECT_TRUE(dialog->Report().contains(QStringLiteral("09:00"))) << dialog->Report().toStdString();
    }
}

// After 忘记登录 the page says the daily run cannot run; ticking 记住登录 and OK saves the running
// session's login, and only then is the daily run called set. A save the keyring refuses leaves
// the box unticked and the warning standing.
TEST_F(SettingsOnTheBus, TickingRememberSavesTheRunningLoginAndOnlyAStoredLoginMakesTheDailyRunSet) {
    Forget();
    dialog->accept();
    ASSERT_TRUE(WaitFor([&] { return dialog->result() == QDialog::Accepted; }));
    ASSERT_FALSE(Remembered());

    for (const bool keyringThere : {true, false}) {
        SCOPED_TRACE(keyringThere ? "saved" : "keyring gone");
        Reopen(Stored::No);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_FALSE(dialog->Login()->Remember()->isChecked());
        EXPECT_TRUE(dialog->Login()->Remember()->isEnabled());
        EXPECT_FALSE(dialog->Login()->Forget()->isEnabled()) << "nothing stored to forget";
        EXPECT_FALSE(dialog->Daily()->Status()->text().contains(QStringLiteral("已设置")));
        EXPECT_TRUE(dialog->Daily()->Status()->text().contains(QStringLiteral("退出码 3")))
            << dialog->Daily()->Status()->text().toStdString();
        EXPECT_TRUE(Warning()->isVisibleTo(dialog.get()));

        // The login this run holds, as the login process handed it over, beside the cookies the
        // program's own requests met on other sites: only the cookie domain's are saved.
        const struct {
            const char* url;
            const char* header;
        } held[] = {
            {"http://try.taobao.com/", "sess=running-51c9; Domain=taobao.com; Path=/"},
            {"https://login.taobao.com/member/", "lg=host-only-3e; Path=/; Secure; HttpOnly"},
            {"http://img.alicdn.com/", "pic=picture-host; Path=/"},
            {"http://www.tmall.com/", "rd=redirect-target; Domain=tmall.com; Path=/"},
            {"http://nottaobao.com/", "look=alike; Path=/"},
        };
        http::CookieStore::Shared().Clear();
        for (const auto& cookie : held) {
            ASSERT_TRUE(http::CookieStore::Shared().SetFromHeader(cookie.url, cookie.header)) << cookie.header;
        }
        dialog->Login()->Remember()->setChecked(true);
        // A tick stores nothing yet: the warning stays until the login is saved.
        EXPECT_TRUE(Warning()->isVisibleTo(dialog.get()));
        EXPECT_TRUE(dialog->Login()->Status()->text().contains(QStringLiteral("本次运行的登录")));
        if (!keyringThere) {
            keyring.Stop();
            ASSERT_TRUE(WaitFor([] { return !bus_testing::SecretsOnBus(); }));
        }
        dialog->accept();
        ASSERT_TRUE(WaitFor([&] { return !dialog->Login()->Busy(); }));
        const QSettings file(app::AppSettings::DefaultPath(), QSettings::IniFormat);
        if (keyringThere) {
            ASSERT_EQ(dialog->result(), QDialog::Accepted);
            const VaultResult saved = app::LoadSessionNow(10000);
            ASSERT_TRUE(saved.ok()) << saved.error.toStdString();
            std::vector<std::string> values;
            for (const http::Cookie& cookie : saved.cookies) {
                values.push_back(cookie.value);
            }
            EXPECT_EQ(values, (std::vector<std::string>{"running-51c9", "host-only-3e"}));
            EXPECT_TRUE(app::RememberLogin(file));
            EXPECT_EQ(dialog->Daily()->Status()->text(), QStringLiteral("已设置：每天 08:00 运行。"));
            EXPECT_FALSE(Warning()->isVisibleTo(dialog.get()));
            EXPECT_TRUE(dialog->Login()->Forget()->isEnabled());
            EXPECT_TRUE(dialog->Report().contains(QStringLiteral("已记住登录"))) << dialog->Report().toStdString();
            // Forgotten again for the next round.
            ASSERT_TRUE(app::DeleteSessionNow(10000).ok());
            QSettings rewrite(app::AppSettings::DefaultPath(), QSettings::IniFormat);
            app::SetRememberLogin(rewrite, false);
        } else {
            EXPECT_NE(dialog->result(), QDialog::Accepted);
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_FALSE(dialog->Login()->LastApplyOk());
            EXPECT_FALSE(dialog->Login()->Remember()->isChecked());
            EXPECT_TRUE(dialog->Login()->Status()->text().startsWith(QStringLiteral("未能")))
                << dialog->Login()->Status()->text().toStdString();
            EXPECT_FALSE(app::RememberLogin(file));
            EXPECT_TRUE(Warning()->isVisibleTo(dialog.get()));
            EXPECT_FALSE(dialog->Daily()->Status()->text().contains(QStringLiteral("已设置")));
        }
    }
    http::CookieStore::Shared().Clear();
}

TEST_F(SettingsOnTheBus, ADeletionTheKeyringRefusesKeepsTheBoxTickedAndTheDialogOpen) {
    Forget();
    // The keyring goes away before OK.
    keyring.Stop();
    ASSERT_TRUE(WaitFor([] { return !bus_testing::SecretsOnBus(); }));
    dialog->accept();
    ASSERT_TRUE(WaitFor([&] { return !dialog->Login()->Busy(); }));
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->Login()->Remember()->isChecked());
    EXPECT_FALSE(dialog->Login()->LastApplyOk());
    EXPECT_TRUE(dialog->Login()->Status()->text().startsWith(QStringLiteral("未能删除记住的登录")))
        << dialog->Login()->Status()->text().toStdString();
    EXPECT_EQ(ReadAll(app::AppSettings::DefaultPath()), settingsBefore);
    EXPECT_EQ(ReadAll(TimerFile()), timerBefore);
    // Nothing left to do: OK now closes.
    dialog->accept();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

} // namespace
