#pragma once

// The unattended run: with the remembered session already in place, it checks the login with the
// token request, collects by the saved plan, ticks by the saved rules (or by the odds), applies
// with the saved pacing and guard, records everything in the history, and says what happened.
// It drives the same handlers as the window's buttons through a toolkit without windows, so every
// request is the one the window would send.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collect/CollectPlan.h"
#include "collect/RunSettings.h"
#include "history/HistoryStore.h"
#include "http/CancelToken.h"

namespace autorun {

// How the program ends: a run that ended in any way, stopped ones included, is kDone.
enum ExitCode : int {
    kDone = 0,
    kFailed = 1,
    kNoSession = 3,      // no remembered login to use
    kExpired = 4,        // the login is no longer accepted
    kNoPlan = 5,         // no collection was ever made in the window
    kWindowApplying = 6, // the window was applying for longer than the run waits
};

// How long a run waits for the window's apply run to end before it gives up.
inline constexpr std::chrono::milliseconds kApplyLockWait = std::chrono::minutes(30);

struct AutoOptions {
    collect::CollectPlan plan;
    collect::RunSettings settings;
};

struct AutoReport {
    int exitCode = kDone;
    // The summary, a line each (GBK).
    std::vector<std::string> lines;
    int collected = 0;
    int ticked = 0;
    bool applied = false; // an apply run was started
    bool stopped = false; // ended by Stop()
    std::optional<history::RunEnding> ending;
    std::int64_t applyRun = 0; // the history's id of its apply run, 0: none recorded
    int unrecorded = 0; // outcomes shown that the history could not keep
};

// The user's words for how an apply run ended (GBK).
std::string EndingText(history::RunEnding ending);

class AutoRun {
public:
    // `store` records the run when it is open; null or closed: nothing is recorded.
    explicit AutoRun(history::HistoryStore* store) : store_(store) {}

    // The lock every apply run of the user holds (see apply::FileLock), and how long to wait for
    // it; without a path the run applies without it. A lock file that cannot be used (a link, a
    // file of another user) ends the run with kFailed, before any request when it is so at the start.
    void SetApplyLock(std::string path, std::chrono::milliseconds wait = kApplyLockWait);
    // A preview: everything up to the ticking, then the ticked rows as summary lines; nothing is
    // applied for and nothing is recorded (neither the run nor the collected items), though the
    // history is read to tick as the run would.
    void SetDryRun(bool dryRun) { dryRun_ = dryRun; }

    // Runs to the end on the calling thread. The session cookies must be in place.
    AutoReport Run(const AutoOptions& options);

    // From any thread, at any time: ends the run at once, as the stop buttons do; Run then
    // returns with what was done, the history written up to the stop.
    void Stop();

private:
    AutoReport Steps(const AutoOptions& options);
    // Waits until `done` is set or Stop() is called; true when stopped.
    bool WaitFor(const std::atomic<bool>& done);
    // Waits `time` unless Stop() is called; true when stopped.
    bool PauseUnlessStopped(std::chrono::milliseconds time);
    bool Stopping();

    std::string applyLockPath_;
    std::chrono::milliseconds applyLockWait_ = kApplyLockWait;
    bool dryRun_ = false;

    history::HistoryStore* store_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopRequested_ = false;
    http::CancelToken tokenCancel_;
};

} // namespace autorun
