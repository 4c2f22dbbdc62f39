#pragma once

// What the user can set for ticking by rules, pacing and the guard, as plain values. The app reads
// and writes them (the core never sees where they are kept); every default keeps the behaviour of
// a program without settings: no rule, no pause, no guard.

#include <optional>
#include <string>
#include <vector>

namespace collect {

// Each rule is optional; a row is ticked when it passes every rule that is set. Bounds include
// their limits. Words are GBK and matched ignoring the case of A to Z.
struct TickRules {
    std::optional<double> priceFrom; // 元
    std::optional<double> priceTo;
    std::optional<long long> unitsFrom; // 份
    std::optional<long long> unitsTo;
    std::optional<long long> applicantsAtMost; // 人
    std::optional<double> unitsPerApplicantAtLeast;
    std::vector<std::string> titleAnyOf;  // empty: no rule
    std::vector<std::string> titleNoneOf; // empty: no rule
    // Items applied for before with 申请成功 or 重复申请 fail; needs the history (see TickByRules).
    bool skipAppliedBefore = false;
    // Only the first row of an item id that appears more than once can pass.
    bool firstRowPerItem = false;
};

inline constexpr int kPauseLimitMs = 3600 * 1000;

struct PacingSettings {
    // Before each ticked row after the first of a run: uniform between min and max.
    int rowPauseMinMs = 0;
    int rowPauseMaxMs = 0;
    // Between two listing pages of a collection.
    int pagePauseMs = 0;
};

inline constexpr int kGuardMin = 2;
inline constexpr int kGuardMax = 20;

struct GuardSettings {
    bool enabled = false;
    // Ticked rows in a row without a clear answer that end the run (kGuardMin to kGuardMax).
    int unclearRowsInARow = 5;
};

inline constexpr int kOddsLimitMin = 1;
inline constexpr int kOddsLimitMax = 1000;

// Ticking by odds (see collect/OddsPick.h). How many rows it ticks is learned from the history;
// the default count stands in while the history knows no day that ended at the limit.
struct OddsSettings {
    // The unattended run picks by odds instead of by the saved rules alone.
    bool inAutoRun = false;
    int defaultLimit = 50; // kOddsLimitMin to kOddsLimitMax
};

struct RunSettings {
    TickRules rules;
    // The saved rules are applied when a collection ends.
    bool applyRulesAfterCollect = false;
    PacingSettings pacing;
    GuardSettings guard;
    OddsSettings odds;
};

} // namespace collect
