#pragma once

// Ticking by odds: of the rows that pass the saved rules, the ones whose items give the best chance
// of being chosen (units on offer per applicant), as many as the day's applications allow.

#include <vector>

#include "collect/Listing.h"
#include "collect/RunSettings.h"
#include "collect/TickRules.h"

namespace collect {

class Toolkit;

// One flag per row: the best `n` rows by units / (applicants + 1), of those that pass `rules` and
// whose items were never applied for with 申请成功 or 重复申请. `applied` is asked once with every
// id whenever it is given, whatever rules.skipAppliedBefore says; without it nothing counts as
// applied before. Equal scores keep the list's order; an item id is picked at most once (its best
// row). A row whose units or applicants do not read as numbers has no score and is never picked.
// What the pick saw, to say why it picked fewer than asked: the rows that passed the rules, those
// of them left out as applied before, and of the rest those without both numbers.
struct OddsTally {
    int passing = 0;
    int appliedBefore = 0;
    int withoutNumbers = 0;
};

std::vector<bool> PickByOdds(const std::vector<ItemRow>& rows, const TickRules& rules,
                             const AppliedBeforeLookup& applied, int n, OddsTally* tally = nullptr);

// Reads the item list in one call on the GUI thread, picks (the history is asked outside it) and
// ticks the picked rows and unticks every other in one more call.
TickOutcome TickByOdds(Toolkit& toolkit, const TickRules& rules, const AppliedBeforeLookup& applied, int n,
                       OddsTally* tally = nullptr);

} // namespace collect
