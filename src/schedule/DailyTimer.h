#pragma once

// The daily unattended run as a systemd user timer: the unit files
// (~/.config/systemd/user/quorvane-daily.timer and .service), and turning them on and off through
// `systemctl --user`. Texts here are plain ASCII or the system's own bytes (paths, systemctl's
// output), never GBK.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "schedule/Command.h"

namespace schedule {

inline constexpr std::string_view kTimerUnit = "quorvane-daily.timer";
inline constexpr std::string_view kServiceUnit = "quorvane-daily.service";

struct TimeOfDay {
    int hour = 0;   // 0..23
    int minute = 0; // 0..59
    bool operator==(const TimeOfDay&) const = default;
};

// $XDG_CONFIG_HOME/systemd/user, else $HOME/.config/systemd/user; empty when neither is set.
std::string UserUnitFolder();

// The timer: every day at the time, caught up after a time the machine was off.
std::string TimerUnitText(TimeOfDay time);

// The ExecStart value that runs `program --auto`: the path quoted directly where systemd takes it
// as an executable name, else handed to /bin/sh as an argument (systemd refuses quotes,
// backslashes and control bytes in an executable name). Nothing for a path that is not absolute
// or holds a NUL byte.
std::optional<std::string> ExecStartValue(std::string_view program);

// The service that the timer starts; nothing when ExecStartValue gives nothing.
std::optional<std::string> ServiceUnitText(std::string_view program);

// The time written in an installed timer file, read back; nothing when there is none or it is not
// one of ours.
std::optional<TimeOfDay> ParseTimerTime(std::string_view timerText);

enum class TimerError {
    None,
    Unavailable,    // systemctl --user does not reach a user service manager
    BadTime,        // not a time of day
    BadProgramPath, // not a path a unit file can hold
    NotUtf8Path,    // a unit file is UTF-8 text; the path is not
    NotExecutable,  // no program to run there
    UnsafeFolder,   // the program or a folder above it may be changed by another user
    WriteFailed,    // the unit folder or a file could not be written
    CommandFailed,  // systemctl ran and failed
};

struct TimerOutcome {
    TimerError error = TimerError::None;
    std::string detail; // the failing path or systemctl's own words
    bool ok() const { return error == TimerError::None; }
};

// Whether the timer may run `program` every day; nothing when it may. Refused: a path that is not
// valid UTF-8, no executable file there, or the file or a folder above it that another user could
// change (owned by someone other than the user or root, writable by others or by a group not the
// user's own: /tmp, an unpacked archive), with the nearest such path as detail. A symbolic link is
// checked both where it lies and where it leads.
std::optional<TimerOutcome> CheckProgram(std::string_view program);

class DailyTimer {
public:
    // `systemctl` is the program to call (looked up in PATH without a slash); each call is cut
    // off after `limit`.
    explicit DailyTimer(std::string unitFolder, std::string systemctl = "systemctl",
                        std::chrono::milliseconds limit = std::chrono::seconds(10));

    // Whether `systemctl --user` reaches the user's service manager; the reason in `detail` when
    // not.
    TimerOutcome Check() const;

    // Writes both files (replacing earlier ones), reloads the manager and enables and starts the
    // timer. A failure after the files were written leaves them for Disable to remove.
    TimerOutcome Enable(TimeOfDay time, std::string_view program) const;

    // Disables and stops the timer, removes both files and reloads the manager. The files go even
    // when the manager cannot be reached, so nothing of the timer is left behind.
    TimerOutcome Disable() const;

    // The time of the installed timer, or nothing when none is installed.
    std::optional<TimeOfDay> Installed() const;

    const std::string& UnitFolder() const { return folder_; }

private:
    CommandResult Systemctl(std::vector<std::string> args) const;

    std::string folder_;
    std::string systemctl_;
    std::chrono::milliseconds limit_;
};

} // namespace schedule
