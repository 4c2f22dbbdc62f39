/*
 * Ranks the rows by units per applicant and ticks the best n. PickByOdds filters the rows by the
 * saved rules with the history check turned off, drops the ids the lookup reports as applied
 * before, and scores the rest. It then stable-sorts them by score and takes at most n distinct
 * ids. TickByOdds reads the list on the GUI thread, picks outside it, and writes the ticks back in
 * a second call.
 */
#include "collect/OddsPick.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>

#include "collect/Toolkit.h"

namespace collect {

namespace {

// One in millionths, added to the applicants so that a row with no applicants is scored on its
// units instead of dividing by zero.
constexpr long long kOneMicros = 1000000;

struct Candidate {
    std::size_t row;
    long long units;          // millionths
    long long applicantsPlus; // (applicants + 1), millionths
};

// a.units / a.applicantsPlus > b.units / b.applicantsPlus, without dividing. Both sides stay
// below 2^127: each factor is under 10^18 + 10^6.
bool Better(const Candidate& a, const Candidate& b) {
    // Cross-multiplied: 2 units for 9 applicants gives 2e6 × 100e6, which beats 5 units for 99
    // applicants at 5e6 × 10e6, the scores being 0.2 and 0.05.
    return static_cast<__int128>(a.units) * b.applicantsPlus > static_cast<__int128>(b.units) * a.applicantsPlus;
}

} // namespace

std::vector<bool> PickByOdds(const std::vector<ItemRow>& rows, const TickRules& rules,
                             const AppliedBeforeLookup& applied, int n, OddsTally* tally) {
    OddsTally seen;
    std::vector<bool> picked(rows.size(), false);
    // The saved rules decide first; the history is asked below whatever they say about it.
    TickRules withoutHistory = rules;
    // The history check is left to applied below, so RowsPassing must not apply it too.
    withoutHistory.skipAppliedBefore = false;
    const std::vector<bool> pass = RowsPassing(rows, withoutHistory);

    std::unordered_set<std::string> appliedIds;
    if (applied) {
        std::vector<std::string> ids;
        ids.reserve(rows.size());
        for (const ItemRow& row : rows) {
            ids.push_back(row.cells[kColId]);
        }
        // Called once with every row's id, including rows that fail the rules.
        appliedIds = applied(ids);
    }

    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!pass[i]) {
            continue;
        }
        ++seen.passing;
        if (appliedIds.count(rows[i].cells[kColId]) != 0) {
            ++seen.appliedBefore;
            continue;
        }
        // Without both numbers there is no score to rank by, so such a row is left out.
        const std::optional<long long> units = ReadNumberMicros(rows[i].cells[kColUnits]);
        const std::optional<long long> applicants = ReadNumberMicros(rows[i].cells[kColApplicants]);
        if (!units || !applicants) {
            ++seen.withoutNumbers;
            continue;
        }
        candidates.push_back({i, *units, *applicants + kOneMicros});
    }
    // A stable sort, so equal scores keep the list's order.
    std::stable_sort(candidates.begin(), candidates.end(), Better);

    std::unordered_set<std::string> pickedIds;
    int left = n;
    for (const Candidate& c : candidates) {
        if (left <= 0) {
            break;
        }
        // Candidates run best first, so a repeated id's later rows are skipped and do not use up
        // n.
        if (!pickedIds.insert(rows[c.row].cells[kColId]).second) {
            continue;
        }
        picked[c.row] = true;
        --left;
    }
    // The tally is written only when the caller passed one.
    if (tally) {
        *tally = seen;
    }
    return picked;
}

TickOutcome TickByOdds(Toolkit& toolkit, const TickRules& rules, const AppliedBeforeLookup& applied, int n,
                       OddsTally* tally) {
    std::vector<ItemRow> rows;
    toolkit.Invoke([&] {
        const int count = toolkit.RowCount(kItemList);
        // A negative count is read as no rows.
        rows.resize(static_cast<std::size_t>(std::max(count, 0)));
        for (std::size_t r = 0; r < rows.size(); ++r) {
            for (int column : {kColTitle, kColId, kColApplicants, kColUnits, kColPrice}) {
                rows[r].cells[column] = toolkit.CellText(kItemList, static_cast<int>(r), column);
            }
        }
    });
    const std::vector<bool> pick = PickByOdds(rows, rules, applied, n, tally);
    TickOutcome outcome;
    outcome.rows = static_cast<int>(rows.size());
    toolkit.Invoke([&] {
        // The list may have changed in between: only the rows read are touched.
        const int count = std::min(toolkit.RowCount(kItemList), outcome.rows);
        for (int r = 0; r < count; ++r) {
            const bool tick = pick[static_cast<std::size_t>(r)];
            toolkit.SetTick(kItemList, r, tick);
            outcome.ticked += tick ? 1 : 0;
        }
    });
    return outcome;
}

} // namespace collect
