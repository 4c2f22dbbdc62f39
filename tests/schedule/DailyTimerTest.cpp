/*
 * Tests daily scheduling through a systemd user timer. Text builders produce the .timer and
 * .service unit files, and ParseTimerTime reads the time back. CheckProgram decides whether a
 * program path may be scheduled. DailyTimer writes both files into a unit folder and drives a
 * systemctl program, whose calls and failures the tests watch through a shell script that logs its
 * arguments. Where systemd-analyze or systemctl is installed, the files and the unavailable case
 * are also checked against them.
 */
#include "schedule/DailyTimer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TempFolder.h"

namespace {

using namespace std::chrono_literals;
using schedule::DailyTimer;
using schedule::TimeOfDay;
using schedule::TimerError;
using testing_support::ReadFileBytes;
using testing_support::TempFolder;
using testing_support::WriteFileBytes;
namespace fs = std::filesystem;

// A program the timer may run: present, executable, in folders only root may change.
const std::string kProgram = "/bin/sh";

// Writes the script and makes it executable by all; a failed chmod ends only this helper, not the
// calling test.
void MakeExecutable(const std::string& path, const std::string& script) {
    WriteFileBytes(path, script);
    ASSERT_EQ(chmod(path.c_str(), 0755), 0) << path;
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // name_ keeps the pointer it is given, so the name must outlive the object, as string literals
    // do. old_ stays empty when the variable was unset, so the destructor unsets it again rather
    // than setting it empty. A null value unsets the variable for the object's lifetime.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(DailyTimerTest, TimerRunsDailyAtTheTimeAndCatchesUp) {
    // The time is written zero-padded, with seconds, as a calendar event; Persistent=true has
    // systemd make up a run missed while the machine was off.
    EXPECT_EQ(schedule::TimerUnitText({7, 5}), "[Unit]\n"
                                               "Description=Quorvane daily trial applications\n"
                                               "\n"
                                               "[Timer]\n"
                                               "OnCalendar=*-*-* 07:05:00\n"
                                               "Persistent=true\n"
                                               "Unit=quorvane-daily.service\n"
                                               "\n"
                                               "[Install]\n"
                                               "WantedBy=timers.target\n");
    for (TimeOfDay t : {TimeOfDay{0, 0}, TimeOfDay{7, 5}, TimeOfDay{12, 30}, TimeOfDay{23, 59}}) {
        // Every written time reads back to the same value.
        EXPECT_EQ(schedule::ParseTimerTime(schedule::TimerUnitText(t)), t) << t.hour << ":" << t.minute;
    }
    // Rejected: empty text, a calendar word instead of a time, hour 24, minute 60, an unpadded
    // hour, nonzero seconds, and a time without seconds.
    for (const char* text : {"", "[Timer]\nOnCalendar=daily\n", "[Timer]\nOnCalendar=*-*-* 24:00:00\n",
                             "[Timer]\nOnCalendar=*-*-* 07:60:00\n", "[Timer]\nOnCalendar=*-*-* 7:05:00\n",
                             "[Timer]\nOnCalendar=*-*-* 07:05:30\n", "[Timer]\nOnCalendar=*-*-* 07:05"}) {
        EXPECT_FALSE(schedule::ParseTimerTime(text)) << text;
    }
}

TEST(DailyTimerTest, ProgramPathIsQuotedForTheUnitFile) {
    struct Case {
        std::string path;
        std::optional<std::string> exec;
    };
    // The leading ":" turns off systemd's environment-variable substitution, so $HOME stays as
    // written. "%" is doubled because systemd expands % specifiers, and double quotes keep spaces
    // and other bytes in one word.
    const std::vector<Case> cases = {
        {"/usr/bin/quorvane", R"(:"/usr/bin/quorvane" --auto)"},
        {"/opt/my apps/quorvane", R"(:"/opt/my apps/quorvane" --auto)"},
        {"/opt/100%/quorvane", R"(:"/opt/100%%/quorvane" --auto)"},
        {"/opt/$HOME;x/quorvane", R"(:"/opt/$HOME;x/quorvane" --auto)"},
        {"/opt/\xE4\xB8\xAD\xE6\x96\x87/quorvane", ":\"/opt/\xE4\xB8\xAD\xE6\x96\x87/quorvane\" --auto"},
        // Names systemd refuses as executables go to the shell as a plain argument.
        {"/opt/a\"b/quorvane", R"(:/bin/sh -c "exec \"$0\" --auto" "/opt/a\"b/quorvane")"},
        {"/opt/a\\b/quorvane", R"(:/bin/sh -c "exec \"$0\" --auto" "/opt/a\\b/quorvane")"},
        {"/opt/it's/quorvane", R"(:/bin/sh -c "exec \"$0\" --auto" "/opt/it's/quorvane")"},
        {"/opt/a\nb%/quorvane", R"(:/bin/sh -c "exec \"$0\" --auto" "/opt/a\x0ab%%/quorvane")"},
        {"quorvane", std::nullopt},
        {"./quorvane", std::nullopt},
        {"", std::nullopt},
        {std::string("/opt/a\0b", 8), std::nullopt},
    };
    // In the shell form the path is passed as $0, so the shell never parses it. The expected
    // "\x0a" is four literal characters of the raw string, an escape standing for the newline, and
    // the % after it is doubled. Relative, "./", empty and NUL-holding paths give no value.
    for (const Case& c : cases) {
        EXPECT_EQ(schedule::ExecStartValue(c.path), c.exec) << c.path;
    }
    // The service runs once per start and may take up to 20 hours.
    EXPECT_EQ(schedule::ServiceUnitText("/usr/bin/quorvane"), "[Unit]\n"
                                                              "Description=Quorvane daily trial applications "
                                                              "(unattended run)\n"
                                                              "\n"
                                                              "[Service]\n"
                                                              "Type=oneshot\n"
                                                              "TimeoutStartSec=20h\n"
                                                              "ExecStart=:\"/usr/bin/quorvane\" --auto\n");
    // A relative program gives no service text at all.
    EXPECT_FALSE(schedule::ServiceUnitText("relative/quorvane"));
}

TEST(DailyTimerTest, UnitFilesPassSystemdVerification) {
    if (!fs::exists("/usr/bin/systemd-analyze") && !fs::exists("/bin/systemd-analyze")) {
        GTEST_SKIP() << "systemd-analyze is not installed (scripts/setup-deps.sh installs package systemd)";
    }
    TempFolder folder;
    const std::string runtime = folder / "run";
    ASSERT_TRUE(fs::create_directory(runtime));
    // Gives systemd-analyze --user a runtime folder that only the owner can use, passed through
    // XDG_RUNTIME_DIR.
    fs::permissions(runtime, fs::perms::owner_all);

    // The checker proves that each directly named program exists and is executable, so each odd
    // path gets a real program.
    const std::vector<std::string> names = {"plain",        "with space",  "per%cent",    "dollar$HOME", "semi;colon",
                                            "\xE4\xB8\xAD", "quote\"mark", "back\\slash", "it's",        "new\nline"};
    // Each odd name gets its own program folder and unit folder, so one case's files cannot mask
    // another's.
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const std::string dir = folder / names[i];
        ASSERT_TRUE(fs::create_directory(dir));
        MakeExecutable(dir + "/quorvane", "#!/bin/sh\nexit 0\n");
        const std::string units = folder / ("units" + std::to_string(i));
        ASSERT_TRUE(fs::create_directory(units));
        const std::optional<std::string> service = schedule::ServiceUnitText(dir + "/quorvane");
        ASSERT_TRUE(service);
        WriteFileBytes(units + "/quorvane-daily.service", *service);
        WriteFileBytes(units + "/quorvane-daily.timer", schedule::TimerUnitText({6, 45}));
        // env sets XDG_RUNTIME_DIR for the checker alone. Its exit must be 0 and its output empty,
        // so even a warning fails.
        const auto r = schedule::RunCommand({"env", "XDG_RUNTIME_DIR=" + runtime, "systemd-analyze", "verify", "--user",
                                             units + "/quorvane-daily.timer", units + "/quorvane-daily.service"},
                                            60s);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output, "");
    }

    // The check is real: a program that is not there fails it.
    const std::string units = folder / "missing";
    ASSERT_TRUE(fs::create_directory(units));
    // ServiceUnitText accepts this path because it is absolute; verify then fails because no
    // program is there.
    WriteFileBytes(units + "/quorvane-daily.service", *schedule::ServiceUnitText(folder / "nowhere/quorvane"));
    WriteFileBytes(units + "/quorvane-daily.timer", schedule::TimerUnitText({6, 45}));
    const auto r = schedule::RunCommand({"env", "XDG_RUNTIME_DIR=" + runtime, "systemd-analyze", "verify", "--user",
                                         units + "/quorvane-daily.timer", units + "/quorvane-daily.service"},
                                        60s);
    EXPECT_NE(r.exitCode, 0);
}

// A stand-in for systemctl that logs each call and fails where told.
struct FakeSystemctl {
    // Declared first because the members below are built from it, and members are initialised in
    // declaration order.
    TempFolder folder;
    std::string program = folder / "systemctl";
    std::string log = folder / "calls";
    std::string units = folder / "config/systemd/user";

    // The script appends all its arguments as one line to log. When they contain failOn, it writes
    // a bus error to stderr and exits 1; the default text matches no call.
    explicit FakeSystemctl(const std::string& failOn = "no call has this") {
        MakeExecutable(program, "#!/bin/sh\n"
                                "echo \"$*\" >> '" +
                                    log +
                                    "'\n"
                                    "case \"$*\" in *'" +
                                    failOn +
                                    "'*) echo \"Failed to connect to bus: No medium found\" >&2; exit 1;; esac\n"
                                    "exit 0\n");
    }
};

TEST(DailyTimerTest, EnableWritesBothFilesAndStartsTheTimer) {
    FakeSystemctl fake;
    DailyTimer timer(fake.units, fake.program);
    // Installed gives no time while no timer file exists.
    EXPECT_FALSE(timer.Installed());

    const schedule::TimerOutcome outcome = timer.Enable({21, 15}, kProgram);
    EXPECT_TRUE(outcome.ok()) << outcome.detail;
    EXPECT_EQ(ReadFileBytes(fake.units + "/quorvane-daily.timer"), schedule::TimerUnitText({21, 15}));
    EXPECT_EQ(ReadFileBytes(fake.units + "/quorvane-daily.service"), *schedule::ServiceUnitText(kProgram));
    // Installed reads back the time that was written.
    EXPECT_EQ(timer.Installed(), (TimeOfDay{21, 15}));
    // Every call carries --user --no-ask-password, and show-environment comes first, ahead of the
    // reload, the enable and the restart.
    EXPECT_EQ(ReadFileBytes(fake.log), "--user --no-ask-password show-environment\n"
                                       "--user --no-ask-password daemon-reload\n"
                                       "--user --no-ask-password enable --now quorvane-daily.timer\n"
                                       "--user --no-ask-password restart quorvane-daily.timer\n");
    // No file with a .new suffix is left in the folder.
    EXPECT_FALSE(fs::exists(fake.units + "/quorvane-daily.timer.new"));
}

TEST(DailyTimerTest, DisableStopsTheTimerAndRemovesBothFiles) {
    FakeSystemctl fake;
    DailyTimer timer(fake.units, fake.program);
    ASSERT_TRUE(timer.Enable({8, 0}, kProgram).ok());
    // The log is removed so that only Disable's calls are seen.
    fs::remove(fake.log);

    EXPECT_TRUE(timer.Disable().ok());
    EXPECT_FALSE(fs::exists(fake.units + "/quorvane-daily.timer"));
    EXPECT_FALSE(fs::exists(fake.units + "/quorvane-daily.service"));
    EXPECT_FALSE(timer.Installed());
    // Disable makes no show-environment call.
    EXPECT_EQ(ReadFileBytes(fake.log), "--user --no-ask-password disable --now quorvane-daily.timer\n"
                                       "--user --no-ask-password daemon-reload\n");

    // Nothing installed: nothing to tell the manager.
    fs::remove(fake.log);
    // With no files, Disable succeeds and calls nothing, so no log appears.
    EXPECT_TRUE(timer.Disable().ok());
    EXPECT_FALSE(fs::exists(fake.log));
}

TEST(DailyTimerTest, WithoutAManagerNothingIsWrittenAndTheReasonIsGiven) {
    FakeSystemctl fake("show-environment");
    DailyTimer timer(fake.units, fake.program);
    schedule::TimerOutcome outcome = timer.Check();
    EXPECT_EQ(outcome.error, TimerError::Unavailable);
    // The detail is the script's stderr without the newline that echo adds.
    EXPECT_EQ(outcome.detail, "Failed to connect to bus: No medium found");
    outcome = timer.Enable({8, 0}, kProgram);
    EXPECT_EQ(outcome.error, TimerError::Unavailable);
    // Enable stops at the failed check, so the unit folder is never created.
    EXPECT_FALSE(fs::exists(fake.units));

    DailyTimer absent(fake.units, fake.folder / "no-systemctl");
    // A systemctl path that does not exist is also Unavailable.
    EXPECT_EQ(absent.Check().error, TimerError::Unavailable);
}

TEST(DailyTimerTest, DisableRemovesTheFilesEvenWhenTheManagerFails) {
    FakeSystemctl fake("disable");
    DailyTimer timer(fake.units, fake.program);
    ASSERT_TRUE(timer.Enable({8, 0}, kProgram).ok());
    const schedule::TimerOutcome outcome = timer.Disable();
    // The disable call fails, yet both files are gone.
    EXPECT_EQ(outcome.error, TimerError::CommandFailed);
    EXPECT_FALSE(fs::exists(fake.units + "/quorvane-daily.timer"));
    EXPECT_FALSE(fs::exists(fake.units + "/quorvane-daily.service"));
}

TEST(DailyTimerTest, BadInputsAndFailingStepsAreReported) {
    FakeSystemctl fake;
    DailyTimer timer(fake.units, fake.program);
    // Hour 24 and minute -1 are both out of range.
    EXPECT_EQ(timer.Enable({24, 0}, kProgram).error, TimerError::BadTime);
    EXPECT_EQ(timer.Enable({8, -1}, kProgram).error, TimerError::BadTime);
    EXPECT_EQ(timer.Enable({8, 0}, "quorvane").error, TimerError::BadProgramPath);
    // None of these three refusals creates anything.
    EXPECT_FALSE(fs::exists(fake.units));

    // The unit folder's place is taken by a file.
    fs::create_directories(fake.folder / "config/systemd");
    WriteFileBytes(fake.units, "not a folder");
    // The unit folder cannot be made because a file holds its name, which gives WriteFailed.
    EXPECT_EQ(timer.Enable({8, 0}, kProgram).error, TimerError::WriteFailed);

    FakeSystemctl failing("enable");
    // Only "enable --now" contains "enable", so show-environment and daemon-reload succeed and the
    // failure comes at the enable step; the detail is that call's stderr.
    const schedule::TimerOutcome outcome = DailyTimer(failing.units, failing.program).Enable({8, 0}, kProgram);
    EXPECT_EQ(outcome.error, TimerError::CommandFailed);
    EXPECT_EQ(outcome.detail, "Failed to connect to bus: No medium found");
}

TEST(DailyTimerTest, OnlyAProgramNoOtherUserCanChangeIsScheduled) {
    TempFolder folder;
    ASSERT_EQ(chmod(folder.Path().c_str(), 0700), 0);
    // Makes sub/quorvane with the given folder mode and folder owner. A chown to an owner other
    // than the caller needs the right to give files away, and the EXPECT reports when it is
    // missing.
    const auto program = [&](const std::string& sub, mode_t folderMode, uid_t owner) {
        const std::string dir = folder / sub;
        fs::create_directory(dir);
        MakeExecutable(dir + "/quorvane", "#!/bin/sh\nexit 0\n");
        EXPECT_EQ(chmod(dir.c_str(), folderMode), 0);
        EXPECT_EQ(chown(dir.c_str(), owner, static_cast<gid_t>(-1)), 0);
        return dir + "/quorvane";
    };
    const std::string inTemp = program("own", 0700, geteuid());
    const std::string otherOwner = program("other-owner", 0755, 65534);
    const std::string othersWrite = program("others-write", 0777, geteuid());
    const std::string notExecutable = folder / "plain-file";
    WriteFileBytes(notExecutable, "x");
    const std::string link = folder / "link";
    fs::create_symlink(kProgram, link);
    // The temporary folder's own parent (/tmp) is writable by everybody.
    const std::string tempRoot = fs::path(folder.Path()).parent_path().string();

    // The detail names either the path or the nearest unsafe folder. For other-owner and
    // others-write that is the program's own folder; inTemp's folders are fine, so the first
    // unsafe one is tempRoot. The link is judged by its own folders, not those of /bin/sh, and so
    // also ends at tempRoot. A missing file inside the test folder gets NotExecutable rather than
    // UnsafeFolder, so executability is judged first.
    const struct {
        std::string path;
        std::optional<TimerError> error;
        std::string detail;
    } cases[] = {
        {kProgram, std::nullopt, ""},
        {"/usr/bin/\xFFquorvane", TimerError::NotUtf8Path, "/usr/bin/\xFFquorvane"},
        {"/usr/bin/\xC0\xAFquorvane", TimerError::NotUtf8Path, "/usr/bin/\xC0\xAFquorvane"},
        {"/etc/passwd", TimerError::NotExecutable, "/etc/passwd"},
        {"/usr/bin", TimerError::NotExecutable, "/usr/bin"},
        {folder / "nothing-here", TimerError::NotExecutable, folder / "nothing-here"},
        {"relative/quorvane", TimerError::BadProgramPath, "relative/quorvane"},
        {notExecutable, TimerError::NotExecutable, notExecutable},
        {inTemp, TimerError::UnsafeFolder, tempRoot},
        {otherOwner, TimerError::UnsafeFolder, folder / "other-owner"},
        {othersWrite, TimerError::UnsafeFolder, folder / "others-write"},
        {link, TimerError::UnsafeFolder, tempRoot},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::optional<schedule::TimerOutcome> refused = schedule::CheckProgram(c.path);
        // A refusal must come exactly when one is expected.
        ASSERT_EQ(refused.has_value(), c.error.has_value());
        if (refused) {
            EXPECT_EQ(refused->error, *c.error);
            EXPECT_EQ(refused->detail, c.detail);
        }
    }

    // Refused before anything is written or the manager is asked.
    FakeSystemctl fake;
    EXPECT_EQ(DailyTimer(fake.units, fake.program).Enable({8, 0}, inTemp).error, TimerError::UnsafeFolder);
    EXPECT_FALSE(fs::exists(fake.units));
    // No log means systemctl was never run.
    EXPECT_FALSE(fs::exists(fake.log));
}

TEST(DailyTimerTest, TheRealSystemctlWithoutAUserManagerIsUnavailable) {
    if (!fs::exists("/usr/bin/systemctl") && !fs::exists("/bin/systemctl")) {
        GTEST_SKIP() << "systemctl is not installed (scripts/setup-deps.sh installs package systemd)";
    }
    TempFolder folder;
    // An empty runtime folder and no session bus address leave systemctl no user manager to reach.
    ScopedEnv runtime("XDG_RUNTIME_DIR", folder.Path().c_str());
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    // Given only the folder, DailyTimer runs the installed systemctl.
    const schedule::TimerOutcome outcome = DailyTimer(folder / "units").Check();
    EXPECT_EQ(outcome.error, TimerError::Unavailable);
    // The reason text comes from systemctl, so only its presence is checked.
    EXPECT_FALSE(outcome.detail.empty());
}

TEST(DailyTimerTest, UnitFolderFollowsTheConfigHome) {
    {
        ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
        // The unit folder is XDG_CONFIG_HOME followed by /systemd/user.
        EXPECT_EQ(schedule::UserUnitFolder(), "/cfg/systemd/user");
    }
    // The inner scope has put back the old value; now the variable is unset, so the folder falls
    // back to HOME/.config/systemd/user.
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", "/home/shopper");
    EXPECT_EQ(schedule::UserUnitFolder(), "/home/shopper/.config/systemd/user");
}

} // namespace
