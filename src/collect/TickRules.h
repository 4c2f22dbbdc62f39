#pragma once

// Ticking by rules: which rows of the item list pass the user's rules, decided on the cells the
// listing gave them (title, item id, applicants, units, price).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "collect/Listing.h"
#include "collect/RunSettings.h"

namespace collect {

class Toolkit;

// Given item ids, returns those applied for before with 申请成功 or 重复申请. Supplied by whoever
// keeps the history; asked once per evaluation with every id of the list.
using AppliedBeforeLookup = std::function<std::unordered_set<std::string>(const std::vector<std::string>& ids)>;

// A cell read as a non-negative decimal number in millionths: digits, at most one point followed by
// digits (at most 12 before it and 6 after it), spaces at both ends allowed. Anything else (empty,
// quoted, signed, "1e3", "1,000") does not read as a number.
std::optional<long long> ReadNumberMicros(std::string_view cell);

// One flag per row, true when it passes. A cell that does not read as a number fails every
// numeric rule that is set. `applied` is asked only when skipAppliedBefore is set; without it that
// rule is left out.
std::vector<bool> RowsPassing(const std::vector<ItemRow>& rows, const TickRules& rules,
                              const AppliedBeforeLookup& applied = nullptr);

struct TickOutcome {
    int rows = 0;
    int ticked = 0;
};

// Reads the item list, ticks every row that passes and unticks every other.
TickOutcome TickByRules(Toolkit& toolkit, const TickRules& rules, const AppliedBeforeLookup& applied = nullptr);

// The words of a rule as typed: separated by ASCII or full-width spaces and commas (, ，、;；),
// empty pieces dropped.
std::vector<std::string> SplitWords(std::string_view typed);

} // namespace collect
