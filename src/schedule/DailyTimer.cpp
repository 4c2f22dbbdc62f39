/*
 * Builds the text of a systemd user timer and its service and checks that the program the service
 * runs is a regular executable no other user could replace. It installs or removes the units by
 * writing into the unit folder and calling `systemctl --user` through RunCommand under a time
 * bound. Enable first validates the time and the program and probes the manager. It then writes
 * the service and the timer, each through a temporary file and a rename, and runs daemon-reload,
 * enable and restart, stopping at the first failure. Disable tries every step and keeps the first
 * error. Installed parses back the exact OnCalendar line TimerUnitText writes.
 */
#include "schedule/DailyTimer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace schedule {

namespace {

namespace fs = std::filesystem;

constexpr char kHex[] = "0123456789abcdef";

// C0 controls and DEL only; bytes 0x80 and above pass, so UTF-8 text stays unescaped.
bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// What systemd takes as an executable name inside quotes.
bool SafeExecutableName(std::string_view path) {
    for (char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsControl(c) || c == '"' || c == '\'' || c == '\\')
            return false;
    }
    return true;
}

// A word inside double quotes: C escapes for what would end or break it, "%%" for a percent sign
// (specifiers are expanded before the line is split).
std::string QuotedWord(std::string_view bytes) {
    std::string out = "\"";
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // For example, a"b%c becomes "a\"b%%c" inside the quotes.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c == '%') {
            out += "%%";
        } else if (IsControl(c)) {
            // For example, a newline (0x0A) becomes \x0a.
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += ch;
        }
    }
    out += '"';
    return out;
}

bool ValidTime(TimeOfDay t) {
    return t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59;
}

std::string TwoDigits(int n) {
    char text[3];
    // Zero-padded: 7 gives "07".
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A timer file is a few lines; a larger file is not one of ours.
    std::string text(8192, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// Written beside its final name and renamed into place, so the manager never reads half a file.
bool WriteFile(const fs::path& path, const std::string& text) {
    // A leftover temporary from an earlier run is truncated and reused.
    const fs::path temporary = path.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        // The stream state is checked after the flush, so a failed write stops before the rename.
        if (!out)
            return false;
    }
    std::error_code error;
    // A rename within one folder replaces an existing file in one step.
    fs::rename(temporary, path, error);
    if (error) {
        // A failed removal is ignored; the result is already false.
        fs::remove(temporary, error);
        return false;
    }
    return true;
}

std::string Trimmed(std::string text) {
    // Strips trailing newlines and spaces from systemctl's output before it becomes `detail`.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Lead bytes C0, C1 and F5 to FF are refused outright. The rest are decoded and checked after. For
// example, E0 80 80 decodes to 0 in three bytes and is refused as overlong, and ED A0 80 gives
// D800, a surrogate.
bool ValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        unsigned int code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off at the end of the text.
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF.
        if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// Whether another user could change what is at `path` (followed through links).
bool OthersMayChange(const std::string& path) {
    struct stat st {};
    // Anything that cannot be examined counts as changeable, so it is refused.
    if (stat(path.c_str(), &st) != 0)
        return true;
    if (st.st_uid != 0 && st.st_uid != geteuid())
        return true;
    if ((st.st_mode & S_IWOTH) != 0)
        return true;
    // Group write counts only when the group is neither gid 0 nor the effective group. A 0775
    // folder with the user's own group passes.
    return (st.st_mode & S_IWGRP) != 0 && st.st_gid != 0 && st.st_gid != getegid();
}

// The nearest of the file and the folders above it, lexically, that another user could change.
std::optional<std::string> UnsafeAlong(const std::string& path) {
    // Shortens the path one component at a time. For /opt/app/tool it checks /opt/app/tool,
    // /opt/app, /opt, then the empty string, which stands for /. The walk is textual and stat
    // follows links, which is why CheckProgram also walks the resolved path.
    std::string at = path;
    while (true) {
        if (OthersMayChange(at.empty() ? "/" : at))
            return at.empty() ? "/" : at;
        if (at.empty())
            return std::nullopt;
        const std::size_t slash = at.find_last_of('/');
        at.resize(slash == std::string::npos ? 0 : slash);
    }
}

} // namespace

// The checks run in order: form, UTF-8, executable file, the folders along the given path, then
// those along the resolved path. The first refusal is returned.
std::optional<TimerOutcome> CheckProgram(std::string_view program) {
    if (!ExecStartValue(program))
        return TimerOutcome{TimerError::BadProgramPath, std::string(program)};
    const std::string path(program);
    if (!ValidUtf8(path))
        return TimerOutcome{TimerError::NotUtf8Path, path};
    struct stat st {};
    // stat follows links, and S_ISREG refuses folders and devices. access tests execution with the
    // real user and group IDs.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.c_str(), X_OK) != 0)
        return TimerOutcome{TimerError::NotExecutable, path};
    if (std::optional<std::string> unsafe = UnsafeAlong(path))
        return TimerOutcome{TimerError::UnsafeFolder, *unsafe};
    // realpath resolves every link and "..", so the folders that really hold the file are walked
    // too.
    char real[PATH_MAX];
    if (realpath(path.c_str(), real) == nullptr)
        return TimerOutcome{TimerError::NotExecutable, path};
    if (std::optional<std::string> unsafe = UnsafeAlong(real))
        return TimerOutcome{TimerError::UnsafeFolder, *unsafe};
    return std::nullopt;
}

std::string UserUnitFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Only absolute values count; an empty or relative value falls through to HOME.
    if (config && config[0] == '/')
        return std::string(config) + "/systemd/user";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.config/systemd/user";
    return {};
}

// The time {7, 5} gives "OnCalendar=*-*-* 07:05:00". Persistent=true makes the manager run a
// trigger that was missed while the machine was off.
std::string TimerUnitText(TimeOfDay time) {
    return "[Unit]\n"
           "Description=Quorvane daily trial applications\n"
           "\n"
           "[Timer]\n"
           "OnCalendar=*-*-* " +
           TwoDigits(time.hour) + ":" + TwoDigits(time.minute) +
           ":00\n"
           "Persistent=true\n"
           "Unit=" +
           std::string(kServiceUnit) +
           "\n"
           "\n"
           "[Install]\n"
           "WantedBy=timers.target\n";
}

std::optional<std::string> ExecStartValue(std::string_view program) {
    // A string_view can hold a NUL byte, which no unit file line can carry.
    if (program.empty() || program.front() != '/' || program.find('\0') != std::string_view::npos)
        return std::nullopt;
    // The leading ":" turns off the manager's $VARIABLE expansion, so a dollar sign stays itself.
    if (SafeExecutableName(program))
        return ":" + QuotedWord(program) + " --auto";
    // A path like /home/u/it's becomes sh's $0 and is executed by "exec", so the shell never
    // parses the path as script text.
    return ":/bin/sh -c " + QuotedWord("exec \"$0\" --auto") + " " + QuotedWord(program);
}

std::optional<std::string> ServiceUnitText(std::string_view program) {
    std::optional<std::string> exec = ExecStartValue(program);
    if (!exec)
        return std::nullopt;
    return "[Unit]\n"
           "Description=Quorvane daily trial applications (unattended run)\n"
           "\n"
           "[Service]\n"
           "Type=oneshot\n"
           // A run that hangs gives way to the next day's.
           "TimeoutStartSec=20h\n"
           "ExecStart=" +
           *exec + "\n";
}

std::optional<TimeOfDay> ParseTimerTime(std::string_view text) {
    // The leading newline makes this match only at the start of a line. TimerUnitText always
    // writes this line after [Timer].
    static constexpr std::string_view key = "\nOnCalendar=*-*-* ";
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    // Takes the nine bytes "HH:MM:00\n". A text that ends early gives fewer bytes, which the size
    // check refuses.
    const std::string_view value = text.substr(at + key.size(), 9);
    auto digit = [&](std::size_t i) { return value[i] >= '0' && value[i] <= '9'; };
    if (value.size() != 9 || !digit(0) || !digit(1) || value[2] != ':' || !digit(3) || !digit(4) ||
        value.substr(5) != ":00\n")
        return std::nullopt;
    // For example, "07:05:00\n" gives {7, 5}. "24:00:00\n" passes the digit checks and is then
    // refused by ValidTime.
    TimeOfDay time{(value[0] - '0') * 10 + (value[1] - '0'), (value[3] - '0') * 10 + (value[4] - '0')};
    if (!ValidTime(time))
        return std::nullopt;
    return time;
}

DailyTimer::DailyTimer(std::string unitFolder, std::string systemctl, std::chrono::milliseconds limit)
    : folder_(std::move(unitFolder)), systemctl_(std::move(systemctl)), limit_(limit) {}

CommandResult DailyTimer::Systemctl(std::vector<std::string> args) const {
    // --no-ask-password keeps systemctl from stopping for an authentication prompt within the
    // bound.
    args.insert(args.begin(), {systemctl_, "--user", "--no-ask-password"});
    return RunCommand(args, limit_);
}

TimerOutcome DailyTimer::Check() const {
    // show-environment needs the user manager to answer, so it serves as a harmless probe.
    const CommandResult r = Systemctl({"show-environment"});
    if (!r.started)
        return {TimerError::Unavailable, systemctl_ + ": not found"};
    if (r.timedOut)
        return {TimerError::Unavailable, systemctl_ + ": no answer"};
    if (r.exitCode != 0)
        return {TimerError::Unavailable, Trimmed(r.output)};
    return {};
}

TimerOutcome DailyTimer::Enable(TimeOfDay time, std::string_view program) const {
    if (!ValidTime(time))
        return {TimerError::BadTime, {}};
    if (std::optional<TimerOutcome> refused = CheckProgram(program))
        return *refused;
    const std::optional<std::string> service = ServiceUnitText(program);
    if (!service)
        return {TimerError::BadProgramPath, std::string(program)};
    if (folder_.empty())
        return {TimerError::WriteFailed, "HOME"};
    // The manager is probed before anything is written, so an unreachable manager leaves no files.
    if (TimerOutcome check = Check(); !check.ok())
        return check;

    const fs::path folder(folder_);
    std::error_code error;
    // No error when the folder already exists.
    fs::create_directories(folder, error);
    if (error)
        return {TimerError::WriteFailed, folder_};
    if (!WriteFile(folder / kServiceUnit, *service))
        return {TimerError::WriteFailed, (folder / kServiceUnit).string()};
    if (!WriteFile(folder / kTimerUnit, TimerUnitText(time)))
        return {TimerError::WriteFailed, (folder / kTimerUnit).string()};

    // daemon-reload makes the manager read the new files, enable --now links and starts the timer,
    // and restart applies a changed time to a timer that was already active.
    for (std::vector<std::string> args : {std::vector<std::string>{"daemon-reload"},
                                          std::vector<std::string>{"enable", "--now", std::string(kTimerUnit)},
                                          // A changed time takes effect on a timer that was running already.
                                          std::vector<std::string>{"restart", std::string(kTimerUnit)}}) {
        const CommandResult r = Systemctl(args);
        // The files stay after a failure. `detail` is systemctl's output, and is empty when
        // systemctl did not start.
        if (!r.started || r.timedOut || r.exitCode != 0)
            return {TimerError::CommandFailed, Trimmed(r.output)};
    }
    return {};
}

TimerOutcome DailyTimer::Disable() const {
    const fs::path folder(folder_);
    // Whether systemctl is called depends on the timer file alone; without it, only the files are
    // removed.
    const bool installed = !folder_.empty() && fs::exists(folder / kTimerUnit);
    TimerOutcome outcome;
    if (installed) {
        const CommandResult r = Systemctl({"disable", "--now", std::string(kTimerUnit)});
        if (!r.started || r.timedOut || r.exitCode != 0)
            outcome = {TimerError::CommandFailed, Trimmed(r.output)};
    }
    if (!folder_.empty()) {
        for (std::string_view unit : {kTimerUnit, kServiceUnit}) {
            std::error_code error;
            // Removing a file that is not there is not an error.
            fs::remove(folder / unit, error);
            if (error && outcome.ok())
                outcome = {TimerError::WriteFailed, (folder / unit).string()};
        }
    }
    if (installed) {
        // The reload makes the manager drop the removed units.
        const CommandResult r = Systemctl({"daemon-reload"});
        if ((!r.started || r.timedOut || r.exitCode != 0) && outcome.ok())
            outcome = {TimerError::CommandFailed, Trimmed(r.output)};
    }
    return outcome;
}

std::optional<TimeOfDay> DailyTimer::Installed() const {
    if (folder_.empty())
        return std::nullopt;
    const fs::path timer = fs::path(folder_) / kTimerUnit;
    std::error_code error;
    // A missing file gives false, not an exception.
    if (!fs::is_regular_file(timer, error))
        return std::nullopt;
    return ParseTimerTime(ReadFile(timer));
}

} // namespace schedule
