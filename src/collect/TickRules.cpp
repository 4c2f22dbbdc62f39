/*
 * Decides which rows of the item list pass the tick rules. Cells are read as exact numbers in
 * millionths, and the rule bounds are rounded into the same unit, so the cells never go through
 * floating point. RowsPassing applies the per-item rules (first row per id, applied before) ahead
 * of the numeric and title rules; TickByRules reads five columns through the Toolkit, evaluates
 * them and writes every row's tick. SplitWords turns a typed list into the words the title rules
 * match.
 */
#include "collect/TickRules.h"

#include <cmath>

#include "collect/Toolkit.h"
#include "text/GbkText.h"

namespace collect {

namespace {

// Twelve digits times a million stays below 10^18, inside long long.
constexpr int kMaxIntegerDigits = 12;
constexpr int kMaxFractionDigits = 6;
constexpr long long kMicros = 1000000;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

long long ToMicros(double value) {
    // Rounds to the nearest millionth: 0.1 becomes 100000, not 99999.
    return std::llround(value * static_cast<double>(kMicros));
}

// Pieces of a typed word list, stepping over double-byte characters whole so that a trail byte
// that looks like a comma or a space never splits a character.
bool IsLead(unsigned char c) {
    return c >= 0x81 && c <= 0xfe;
}

bool IsSeparator(std::string_view ch) {
    // The two-byte entries are GBK bytes and compare against the two-byte pieces SplitWords cuts.
    static const std::string_view kSeparators[] = {" ", ",", ";", "　", "，", "、", "；"};
    for (std::string_view s : kSeparators) {
        if (ch == s) {
            return true;
        }
    }
    return false;
}

struct NumericCells {
    std::optional<long long> applicants;
    std::optional<long long> units;
    std::optional<long long> price;
};

bool InRange(const std::optional<long long>& value, const std::optional<long long>& from,
             const std::optional<long long>& to) {
    // An unset rule passes even an unreadable cell; a set bound fails one.
    if (!from && !to) {
        return true;
    }
    if (!value) {
        return false;
    }
    return (!from || *value >= *from) && (!to || *value <= *to);
}

bool PassesNumbers(const NumericCells& cells, const TickRules& rules) {
    const auto micros = [](const auto& bound) -> std::optional<long long> {
        if (!bound) {
            return std::nullopt;
        }
        return ToMicros(static_cast<double>(*bound));
    };
    if (!InRange(cells.price, micros(rules.priceFrom), micros(rules.priceTo))) {
        return false;
    }
    if (!InRange(cells.units, micros(rules.unitsFrom), micros(rules.unitsTo))) {
        return false;
    }
    if (!InRange(cells.applicants, std::nullopt, micros(rules.applicantsAtMost))) {
        return false;
    }
    if (rules.unitsPerApplicantAtLeast) {
        if (!cells.units || !cells.applicants) {
            return false;
        }
        // units / applicants >= r without dividing: no applicants yet passes any ratio.
        const __int128 lhs = static_cast<__int128>(*cells.units) * kMicros;
        const __int128 rhs = static_cast<__int128>(ToMicros(*rules.unitsPerApplicantAtLeast)) * *cells.applicants;
        if (lhs < rhs) {
            return false;
        }
    }
    return true;
}

bool PassesWords(const std::string& title, const TickRules& rules) {
    if (!rules.titleAnyOf.empty()) {
        bool any = false;
        for (const std::string& word : rules.titleAnyOf) {
            // Empty words are skipped, so a list holding only empty words fails every title.
            if (!word.empty() && text::Contains(title, word, true)) {
                any = true;
                break;
            }
        }
        if (!any) {
            return false;
        }
    }
    for (const std::string& word : rules.titleNoneOf) {
        if (!word.empty() && text::Contains(title, word, true)) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<long long> ReadNumberMicros(std::string_view cell) {
    // Only ASCII spaces are trimmed; tabs or full-width spaces make the cell unreadable.
    while (!cell.empty() && cell.front() == ' ') {
        cell.remove_prefix(1);
    }
    while (!cell.empty() && cell.back() == ' ') {
        cell.remove_suffix(1);
    }
    std::size_t i = 0;
    long long whole = 0;
    int digits = 0;
    while (i < cell.size() && IsDigit(cell[i])) {
        if (++digits > kMaxIntegerDigits) {
            return std::nullopt;
        }
        whole = whole * 10 + (cell[i] - '0');
        ++i;
    }
    // A number must start with a digit, so ".5" fails.
    if (digits == 0) {
        return std::nullopt;
    }
    long long fraction = 0;
    int places = 0;
    if (i < cell.size() && cell[i] == '.') {
        ++i;
        while (i < cell.size() && IsDigit(cell[i])) {
            if (++places > kMaxFractionDigits) {
                return std::nullopt;
            }
            fraction = fraction * 10 + (cell[i] - '0');
            ++i;
        }
        // A point needs at least one digit after it, so "5." fails.
        if (places == 0) {
            return std::nullopt;
        }
    }
    if (i != cell.size()) {
        return std::nullopt;
    }
    // Pads the fraction to six places: "2.5" has fraction 5 at one place, giving 500000 and a
    // total of 2500000.
    for (int p = places; p < kMaxFractionDigits; ++p) {
        fraction *= 10;
    }
    return whole * kMicros + fraction;
}

std::vector<bool> RowsPassing(const std::vector<ItemRow>& rows, const TickRules& rules,
                              const AppliedBeforeLookup& applied) {
    std::vector<bool> pass(rows.size(), true);

    std::unordered_set<std::string> appliedIds;
    // The lookup is asked once, with every row's id in order, duplicates included.
    if (rules.skipAppliedBefore && applied) {
        std::vector<std::string> ids;
        ids.reserve(rows.size());
        for (const ItemRow& row : rows) {
            ids.push_back(row.cells[kColId]);
        }
        appliedIds = applied(ids);
    }

    // The first row of an id is "first" whether or not it passes the other rules, so a later copy
    // never stands in for an earlier one that was ruled out.
    std::unordered_set<std::string> seen;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ItemRow& row = rows[i];
        const std::string& id = row.cells[kColId];
        if (rules.firstRowPerItem && !seen.insert(id).second) {
            pass[i] = false;
            continue;
        }
        // The rule is checked after the first-row rule, so a repeated id is ruled out as a copy
        // before any history check.
        if (!appliedIds.empty() && appliedIds.count(id) != 0) {
            pass[i] = false;
            continue;
        }
        // Field order follows NumericCells: applicants, units, price.
        const NumericCells cells{ReadNumberMicros(row.cells[kColApplicants]), ReadNumberMicros(row.cells[kColUnits]),
                                 ReadNumberMicros(row.cells[kColPrice])};
        pass[i] = PassesNumbers(cells, rules) && PassesWords(row.cells[kColTitle], rules);
    }
    return pass;
}

TickOutcome TickByRules(Toolkit& toolkit, const TickRules& rules, const AppliedBeforeLookup& applied) {
    const int count = toolkit.RowCount(kItemList);
    std::vector<ItemRow> rows(static_cast<std::size_t>(count));
    for (int r = 0; r < count; ++r) {
        ItemRow& row = rows[static_cast<std::size_t>(r)];
        for (int column : {kColTitle, kColId, kColApplicants, kColUnits, kColPrice}) {
            row.cells[column] = toolkit.CellText(kItemList, r, column);
        }
    }
    const std::vector<bool> pass = RowsPassing(rows, rules, applied);
    TickOutcome outcome;
    outcome.rows = count;
    for (int r = 0; r < count; ++r) {
        const bool tick = pass[static_cast<std::size_t>(r)];
        // Every row is written, so a row that was ticked and now fails is unticked.
        toolkit.SetTick(kItemList, r, tick);
        outcome.ticked += tick ? 1 : 0;
    }
    return outcome;
}

std::vector<std::string> SplitWords(std::string_view typed) {
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i < typed.size();) {
        // A lead byte at the very end has no trail byte and is taken alone.
        const std::size_t len = IsLead(static_cast<unsigned char>(typed[i])) && i + 1 < typed.size() ? 2 : 1;
        const std::string_view ch = typed.substr(i, len);
        if (IsSeparator(ch)) {
            if (!word.empty()) {
                words.push_back(std::move(word));
                // The moved-from string is cleared so the next word starts empty.
                word.clear();
            }
        } else {
            word.append(ch);
        }
        i += len;
    }
    if (!word.empty()) {
        words.push_back(std::move(word));
    }
    return words;
}

} // namespace collect
