#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QTabWidget>
#include <QTimeEdit>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "AppTesting.h"
#include "app/window/settings/DailyRunWidget.h"
#include "app/window/settings/SettingsDialog.h"
#include "support/TempFolder.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::TempFolder;
using testing_support::WaitUntil;
using testing_support::WriteFileBytes;

// A systemctl that logs its calls; it fails every call when `reachable` is false, as systemctl
// does without a user manager. With `gate`, each call waits until that file exists.
std::string FakeSystemctl(const TempFolder& folder, bool reachable, const std::string& gate = {}) {
    const std::string program = folder / "systemctl";
    WriteFileBytes(program,
                   "#!/bin/sh\n" +
                       (gate.empty() ? std::string() : "while [ ! -e '" + gate + "' ]; do sleep 0.02; done\n") +
                       "echo \"$*\" >> '" + (folder / "calls") + "'\n" +
                       (reachable ? "exit 0\n" : "echo 'Failed to connect to bus: No medium found' >&2\nexit 1\n"));
    chmod(program.c_str(), 0755);
    return program;
}

// The widget once its work has ended.
bool Settled(const app::DailyRunWidget& widget) {
    return WaitUntil([&] { return !widget.Busy(); });
}

TEST(DailyRun, TheTickAndTheTimeChangeNothingUntilApplyInstallsOrRemovesTheTimer) {
    TempFolder folder;
    const std::string units = folder / "units";
    app::DailyRunWidget widget(schedule::DailyTimer(units, FakeSystemctl(folder, true)), QStringLiteral("/bin/sh"));
    ASSERT_TRUE(Settled(widget));
    EXPECT_FALSE(widget.Toggle()->isChecked());
    EXPECT_TRUE(widget.Toggle()->isEnabled());
    EXPECT_FALSE(widget.Changed());
    EXPECT_FALSE(widget.Apply());
    EXPECT_EQ(widget.Status()->text(), QStringLiteral("未设置定时运行。"));

    widget.Time()->setTime(QTime(6, 40));
    widget.Toggle()->setChecked(true);
    EXPECT_TRUE(widget.Changed());
    EXPECT_FALSE(widget.Busy());
    EXPECT_TRUE(ReadFileBytes(units + "/quorvane-daily.timer").empty());
    // The status says what is installed; what OK will do is said apart.
    EXPECT_EQ(widget.Status()->text(), QStringLiteral("未设置定时运行。"));
    EXPECT_TRUE(widget.Pending()->text().contains(QStringLiteral("06:40")));

    ASSERT_TRUE(widget.Apply());
    ASSERT_TRUE(Settled(widget));
    EXPECT_TRUE(widget.LastApplyOk());
    EXPECT_FALSE(widget.Changed());
    EXPECT_EQ(ReadFileBytes(units + "/quorvane-daily.timer"), schedule::TimerUnitText({6, 40}));
    EXPECT_NE(ReadFileBytes(units + "/quorvane-daily.service").find("ExecStart=:\"/bin/sh\" --auto"),
              std::string::npos);
    EXPECT_TRUE(widget.Pending()->text().isEmpty());
    // Called set only with a remembered login to run with; otherwise the line says what is missing.
    using Login = app::DailyRunWidget::Login;
    const struct {
        Login login;
        QString status;
        QString report;
    } states[] = {
        {Login::Checking, QStringLiteral("定时任务已安装（每天 06:40）；正在查看是否有记住的登录…"),
         QStringLiteral("已安装每天 06:40 的定时任务")},
        {Login::Missing, QStringLiteral("定时任务已安装（每天 06:40），但没有记住的登录：运行将以退出码 3 结束。"),
         QStringLiteral("已安装每天 06:40 的定时任务，但没有记住的登录")},
        {Login::Unknown, QStringLiteral("定时任务已安装（每天 06:40）；无法确认是否有记住的登录。"),
         QStringLiteral("已安装每天 06:40 的定时任务")},
        {Login::Stored, QStringLiteral("已设置：每天 06:40 运行。"), QStringLiteral("已设置每天 06:40 定时运行")},
    };
    for (const auto& state : states) {
        widget.SetLogin(state.login);
        EXPECT_EQ(widget.Status()->text(), state.status);
        EXPECT_EQ(widget.LastApplyReport(), state.report);
    }

    // Opened again, the widget shows what is installed; a new time moves the timer on Apply only.
    app::DailyRunWidget again(schedule::DailyTimer(units, folder / "systemctl"), QStringLiteral("/bin/sh"));
    again.SetLogin(Login::Stored);
    ASSERT_TRUE(Settled(again));
    EXPECT_TRUE(again.Toggle()->isChecked());
    EXPECT_EQ(again.Time()->time(), QTime(6, 40));
    again.Time()->setTime(QTime(9, 0));
    EXPECT_TRUE(again.Changed());
    EXPECT_EQ(ReadFileBytes(units + "/quorvane-daily.timer"), schedule::TimerUnitText({6, 40}));
    EXPECT_EQ(again.Status()->text(), QStringLiteral("已设置：每天 06:40 运行。"));
    again.Time()->setTime(QTime(6, 40));
    EXPECT_FALSE(again.Changed());

    again.Toggle()->setChecked(false);
    EXPECT_NE(ReadFileBytes(units + "/quorvane-daily.timer"), "");
    ASSERT_TRUE(again.Apply());
    ASSERT_TRUE(Settled(again));
    EXPECT_TRUE(ReadFileBytes(units + "/quorvane-daily.timer").empty());
    EXPECT_NE(ReadFileBytes(folder / "calls").find("disable --now quorvane-daily.timer"), std::string::npos);
    EXPECT_EQ(again.Status()->text(), QStringLiteral("未设置定时运行。"));
}

TEST(DailyRun, WithoutAUserManagerTheOptionSaysSoInChineseAndIsGreyed) {
    TempFolder folder;
    app::DailyRunWidget widget(schedule::DailyTimer(folder / "units", FakeSystemctl(folder, false)),
                               QStringLiteral("/bin/sh"));
    ASSERT_TRUE(Settled(widget));
    EXPECT_FALSE(widget.Toggle()->isEnabled());
    EXPECT_FALSE(widget.Time()->isEnabled());
    EXPECT_TRUE(widget.Status()->text().startsWith(QStringLiteral("不可用")));
    // systemctl's own English words go into the tooltips, not into the text.
    EXPECT_FALSE(widget.Status()->text().contains(QStringLiteral("No medium found")));
    EXPECT_TRUE(widget.Status()->toolTip().contains(QStringLiteral("No medium found")));
    EXPECT_TRUE(widget.Toggle()->toolTip().contains(QStringLiteral("不可用")));
    EXPECT_TRUE(widget.Toggle()->toolTip().contains(QStringLiteral("No medium found")));
}

// A systemctl that fails once the files are written: the status says so in Chinese, with
// systemctl's words in its tooltip, and the tick goes back to what is installed.
TEST(DailyRun, AFailedApplyShowsWhatIsInstalled) {
    TempFolder folder;
    const std::string units = folder / "units";
    const std::string program = folder / "systemctl";
    WriteFileBytes(program,
                   "#!/bin/sh\ncase \"$*\" in *enable*) echo 'Unit file is masked.' >&2; exit 1;; esac\nexit 0\n");
    chmod(program.c_str(), 0755);
    app::DailyRunWidget widget(schedule::DailyTimer(units, program), QStringLiteral("/bin/sh"));
    widget.SetLogin(app::DailyRunWidget::Login::Stored);
    ASSERT_TRUE(Settled(widget));
    widget.Toggle()->setChecked(true);
    ASSERT_TRUE(widget.Apply());
    ASSERT_TRUE(Settled(widget));
    EXPECT_FALSE(widget.LastApplyOk());
    const bool installed = !ReadFileBytes(units + "/quorvane-daily.timer").empty();
    EXPECT_EQ(widget.Toggle()->isChecked(), installed);
    EXPECT_TRUE(widget.Status()->text().startsWith(QStringLiteral("未能设置定时运行：systemctl 执行失败。")))
        << widget.Status()->text().toStdString();
    EXPECT_TRUE(widget.Status()->text().endsWith(installed ? QStringLiteral("已设置：每天 08:00 运行。")
                                                           : QStringLiteral("未设置定时运行。")));
    EXPECT_TRUE(widget.Status()->toolTip().contains(QStringLiteral("Unit file is masked.")));
    EXPECT_FALSE(widget.Changed());
}

// systemctl held until the test lets it go: the GUI thread goes on meanwhile, with the controls
// greyed, and the outcome shows once it arrives.
TEST(DailyRun, SystemctlRunsOffTheGuiThreadWithTheWidgetGreyedMeanwhile) {
    TempFolder folder;
    const std::string units = folder / "units";
    const std::string gate = folder / "gate";
    app::DailyRunWidget widget(schedule::DailyTimer(units, FakeSystemctl(folder, true, gate)),
                               QStringLiteral("/bin/sh"));
    EXPECT_TRUE(widget.Busy());
    EXPECT_FALSE(widget.Toggle()->isEnabled());
    EXPECT_FALSE(widget.Time()->isEnabled());
    WriteFileBytes(gate, "");
    ASSERT_TRUE(Settled(widget));
    EXPECT_TRUE(widget.Toggle()->isEnabled());

    std::remove(gate.c_str());
    widget.Time()->setTime(QTime(21, 5));
    widget.Toggle()->setChecked(true);
    ASSERT_TRUE(widget.Apply());
    EXPECT_TRUE(widget.Busy());
    EXPECT_FALSE(widget.Toggle()->isEnabled());
    EXPECT_FALSE(widget.Time()->isEnabled());
    EXPECT_TRUE(ReadFileBytes(units + "/quorvane-daily.timer").empty());
    WriteFileBytes(gate, "");
    ASSERT_TRUE(Settled(widget));
    EXPECT_EQ(ReadFileBytes(units + "/quorvane-daily.timer"), schedule::TimerUnitText({21, 5}));
    EXPECT_TRUE(widget.Status()->text().contains(QStringLiteral("21:05")));
    EXPECT_TRUE(widget.Toggle()->isEnabled());
    EXPECT_TRUE(widget.Time()->isEnabled());
}

TEST(DailyRun, ClosingTheDialogWhileSystemctlRunsLeavesTheOutcomeUnshownAndNothingBroken) {
    TempFolder folder;
    const std::string gate = folder / "gate";
    QPointer<app::DailyRunWidget> widget;
    {
        auto* dialog = new QDialog;
        widget = new app::DailyRunWidget(schedule::DailyTimer(folder / "units", FakeSystemctl(folder, true, gate)),
                                         QStringLiteral("/bin/sh"), dialog);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        ASSERT_TRUE(widget->Busy());
        dialog->close();
    }
    ASSERT_TRUE(WaitUntil([&] { return widget.isNull(); }));
    WriteFileBytes(gate, "");
    app::WaitForDailyRunWork();
    testing_support::RunDeferredDeletes();
    // The probe ran to its end; its answer found no widget and was dropped.
    EXPECT_NE(ReadFileBytes(folder / "calls").find("show-environment"), std::string::npos);
}

TEST(DailyRun, TheSettingsDialogShowsTheOptionOnItsLoginPage) {
    app::SettingsDialog dialog(collect::RunSettings{}, true, {});
    dialog.ShowPage(app::SettingsDialog::AssistantPage);
    auto* pages = dialog.findChild<QTabWidget*>();
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->tabText(app::SettingsDialog::AssistantPage), QStringLiteral("登录与定时"));
    auto* daily = pages->currentWidget()->findChild<app::DailyRunWidget*>();
    ASSERT_NE(daily, nullptr);
    EXPECT_EQ(daily->Toggle()->text(), QStringLiteral("每天定时运行"));
    // Whatever this machine's systemctl says, the dialog has it in the end, in the option's words.
    ASSERT_TRUE(Settled(*daily));
    EXPECT_TRUE(daily->Toggle()->isEnabled() || daily->Toggle()->toolTip().contains(QStringLiteral("不可用")));
    app::WaitForDailyRunWork();
}

} // namespace
