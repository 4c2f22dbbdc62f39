// The names paths, run endings and kinds of runs have in the file.

#include "history/HistoryStore.h"

namespace history {

// These are the spellings stored in the file. kUnknown, and any value outside the listed ones,
// becomes an empty string, which PathFromName reads back as kUnknown.
const char* PathName(ApplyPath path) {
    switch (path) {
    case ApplyPath::kShort:
        return "short";
    case ApplyPath::kQuestion:
        return "question";
    case ApplyPath::kUnknown:
        break;
    }
    return "";
}

// Matching is exact and case-sensitive.
ApplyPath PathFromName(std::string_view name) {
    if (name == "short") {
        return ApplyPath::kShort;
    }
    if (name == "question") {
        return ApplyPath::kQuestion;
    }
    return ApplyPath::kUnknown;
}

const char* RunEndingName(RunEnding ending) {
    switch (ending) {
    case RunEnding::kLastRow:
        return "last_row";
    case RunEnding::kMissingAddress:
        return "missing_address";
    case RunEnding::kDailyLimit:
        return "daily_limit";
    case RunEnding::kUnsubmittedReports:
        return "unsubmitted_reports";
    case RunEnding::kStoppedByUser:
        return "stopped_by_user";
    case RunEnding::kWindowClosed:
        return "window_closed";
    case RunEnding::kUnclearAnswers:
        return "unclear_answers";
    }
    return "";
}

// Tries each listed ending through RunEndingName, so reading and writing share one spelling. An
// ending left out of this list could be written but never read back.
std::optional<RunEnding> RunEndingFromName(std::string_view name) {
    for (const RunEnding ending :
         {RunEnding::kLastRow, RunEnding::kMissingAddress, RunEnding::kDailyLimit, RunEnding::kUnsubmittedReports,
          RunEnding::kStoppedByUser, RunEnding::kWindowClosed, RunEnding::kUnclearAnswers}) {
        if (name == RunEndingName(ending)) {
            return ending;
        }
    }
    return std::nullopt;
}

const char* RunKindName(RunKind kind) {
    switch (kind) {
    case RunKind::kWindow:
        return "window";
    case RunKind::kUnattended:
        // The unattended kind is stored as "auto".
        return "auto";
    case RunKind::kUnknown:
        break;
    }
    return "";
}

// Unknown or empty names come back as kUnknown, never as one of the two kinds.
RunKind RunKindFromName(std::string_view name) {
    if (name == RunKindName(RunKind::kWindow)) {
        return RunKind::kWindow;
    }
    if (name == RunKindName(RunKind::kUnattended)) {
        return RunKind::kUnattended;
    }
    return RunKind::kUnknown;
}

} // namespace history
