#include <QCheckBox>
#include <QLabel>
#include <QTimeEdit>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/DailyRunWidget.h"
#include "support/TempFolder.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::TempFolder;
using testing_support::WriteFileBytes;

// A systemctl that logs its calls; it fails every call when `reachable` is false, as systemctl
// does without a user manager.
std::string FakeSystemctl(const TempFolder& folder, bool reachable) {
    const std::string program = folder / "systemctl";
    WriteFileBytes(program,
                   "#!/bin/sh\necho \"$*\" >> '" + (folder / "calls") + "'\n" +
                       (reachable ? "exit 0\n" : "echo 'Failed to connect to bus: No medium found' >&2\nexit 1\n"));
    chmod(program.c_str(), 0755);
    return program;
}

TEST(DailyRun, TickingInstallsTheTimerAtTheChosenTimeAndUntickingRemovesIt) {
    TempFolder folder;
    const std::string units = folder / "units";
    app::DailyRunWidget widget(schedule::DailyTimer(units, FakeSystemctl(folder, true)),
                               QStringLiteral("/usr/bin/quorvane"));
    EXPECT_FALSE(widget.Toggle()->isChecked());
    EXPECT_TRUE(widget.Toggle()->isEnabled());

    widget.Time()->setTime(QTime(6, 40));
    widget.Toggle()->setChecked(true);
    EXPECT_EQ(ReadFileBytes(units + "/quorvane-daily.timer"), schedule::TimerUnitText({6, 40}));
    EXPECT_NE(ReadFileBytes(units + "/quorvane-daily.service").find("ExecStart=:\"/usr/bin/quorvane\" --auto"),
              std::string::npos);
    EXPECT_TRUE(widget.Status()->text().contains(QStringLiteral("06:40")));

    // Opened again, the widget shows what is installed.
    app::DailyRunWidget again(schedule::DailyTimer(units, folder / "systemctl"), QStringLiteral("/usr/bin/quorvane"));
    EXPECT_TRUE(again.Toggle()->isChecked());
    EXPECT_EQ(again.Time()->time(), QTime(6, 40));

    again.Toggle()->setChecked(false);
    EXPECT_TRUE(ReadFileBytes(units + "/quorvane-daily.timer").empty());
    EXPECT_NE(ReadFileBytes(folder / "calls").find("disable --now quorvane-daily.timer"), std::string::npos);
}

TEST(DailyRun, WithoutAUserManagerTheOptionSaysSoAndIsGreyed) {
    TempFolder folder;
    app::DailyRunWidget widget(schedule::DailyTimer(folder / "units", FakeSystemctl(folder, false)),
                               QStringLiteral("/usr/bin/quorvane"));
    EXPECT_FALSE(widget.Toggle()->isEnabled());
    EXPECT_FALSE(widget.Time()->isEnabled());
    EXPECT_TRUE(widget.Toggle()->toolTip().contains(QStringLiteral("不可用")));
    EXPECT_TRUE(widget.Toggle()->toolTip().contains(QStringLiteral("No medium found")));
    EXPECT_EQ(widget.Status()->text(), widget.Toggle()->toolTip());
}

} // namespace
