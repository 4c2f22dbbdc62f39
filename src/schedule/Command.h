#pragma once

// Runs a program and collects what it prints, within a time bound: the daily timer's calls of
// systemctl. Nothing goes through a shell.

#include <chrono>
#include <string>
#include <vector>

namespace schedule {

struct CommandResult {
    bool started = false;  // false when the program could not be started at all
    bool timedOut = false; // killed at the time bound
    int exitCode = -1;     // the exit status; -1 when it did not exit by itself
    std::string output;    // standard output and error together, at most kMaxCommandOutput bytes
};

inline constexpr std::size_t kMaxCommandOutput = 64 * 1024;

// argv[0] is looked up in PATH when it has no slash. Standard input is /dev/null.
CommandResult RunCommand(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

} // namespace schedule
