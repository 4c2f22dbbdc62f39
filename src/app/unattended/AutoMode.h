#pragma once

// `quorvane --auto`: the unattended run, without a window or a display. The remembered login from
// the keyring, the saved plan, rules, pacing and guard from the settings, the history as the
// window keeps it; a summary on standard output and as a desktop notification; SIGTERM or SIGINT
// end it at once, like the stop buttons.

namespace app {

inline constexpr char kAutoOption[] = "--auto";
// With --auto: a preview that applies for nothing and records nothing.
inline constexpr char kDryRunOption[] = "--dry-run";
// How long (seconds) a run waits for the window's apply run; for tests, at most the usual 30 minutes.
inline constexpr char kApplyWaitVariable[] = "QUORVANE_APPLY_WAIT_SECONDS";

// Runs it to the end; the program's exit code (see autorun::ExitCode).
int RunUnattended(int argc, char** argv);

} // namespace app
