/*
 * Runs PCRE2 patterns over GBK byte strings for RegexObject. Create compiles a pattern into a
 * Compiled block that copies share through a shared_ptr. Execute gathers the offset pairs of the
 * matches through FindMatches into a new Matches block that keeps its own copy of the subject, and
 * the match accessors cut group text out of that block by 1-based number. Replace runs the same
 * search and rebuilds the text, expanding $ references through ExpandDollar. Both searches store
 * the PCRE2 result in error_ for LastError.
 */
#include "text/RegexObject.h"

#include "text/GbkCursor.h"
#include "text/GbkText.h"

#include <vector>

// Must come before pcre2.h so the plain pcre2_* names bind to the 8-bit library, which matches the
// byte strings passed in.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace text {

struct RegexObject::Compiled {
    Compiled(std::string_view pattern, pcre2_code* code, bool global) : pattern(pattern), code(code), global(global) {}
    ~Compiled() { pcre2_code_free(code); }
    // Copying is deleted so the pcre2_code is freed exactly once; RegexObject copies share one
    // block through compiled_ instead.
    Compiled(const Compiled&) = delete;
    Compiled& operator=(const Compiled&) = delete;

    std::string pattern;
    pcre2_code* code;
    bool global;
};

// The subject of one Execute and, per match, the offset pairs of the whole match and its groups.
struct RegexObject::Matches {
    std::string subject;
    std::size_t groups = 0;
    std::vector<PCRE2_SIZE> offsets;

    // Each match takes 2 * (groups + 1) offsets, the whole match first. With 2 groups and 3
    // matches there are 18 offsets, and 18 / 6 gives 3.
    std::size_t Count() const { return offsets.size() / (2 * (groups + 1)); }
    std::string Group(std::size_t match, std::size_t group) const {
        // With groups = 2, match index 1 and group 2 give index 2 * (1 * 3 + 2) = 10.
        const PCRE2_SIZE* pair = &offsets[2 * (match * (groups + 1) + group)];
        if (pair[0] == PCRE2_UNSET) {
            return {};
        }
        return subject.substr(pair[0], pair[1] - pair[0]);
    }
};

namespace {

struct MatchDataFree {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

std::size_t GroupCount(const pcre2_code* code) {
    uint32_t count = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &count);
    return count;
}

// Offset pairs of every match (or the first only), group pairs included. After an empty match the
// next try must not be empty at the same place; failing that, the scan moves on one character.
// An error other than "no match" empties the list and is handed back in `error`.
std::vector<PCRE2_SIZE> FindMatches(const pcre2_code* code, bool global, std::string_view subject, int& error) {
    std::vector<PCRE2_SIZE> offsets;
    error = 0;
    // The match data is sized from the pattern, so its offset vector holds a pair for every group.
    std::unique_ptr<pcre2_match_data, MatchDataFree> data(pcre2_match_data_create_from_pattern(code, nullptr));
    if (!data) {
        error = PCRE2_ERROR_NOMEMORY;
        return offsets;
    }
    const std::size_t pairs = GroupCount(code) + 1;
    const auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject.data());
    std::size_t start = 0;
    uint32_t options = 0;
    // Uses <= so that an empty match at the very end of the subject can still be tried.
    while (start <= subject.size()) {
        int rc = pcre2_match(code, bytes, subject.size(), start, options, data.get(), nullptr);
        // The JIT's own stack is small; the interpreter keeps its backtracking on the heap.
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
            rc = pcre2_match(code, bytes, subject.size(), start, options | PCRE2_NO_JIT, data.get(), nullptr);
        }
        // Options are non-zero only after an empty match. The anchored, non-empty retry failed, so
        // the scan steps one whole GBK character and does not land on a trail byte, then searches
        // unanchored again.
        if (rc == PCRE2_ERROR_NOMATCH && options != 0) {
            if (start == subject.size()) {
                break;
            }
            start += CharLength(subject, start);
            options = 0;
            continue;
        }
        if (rc == PCRE2_ERROR_NOMATCH) {
            break;
        }
        if (rc < 0) {
            error = rc;
            offsets.clear();
            break;
        }
        const PCRE2_SIZE* found = pcre2_get_ovector_pointer(data.get());
        // The pairs are copied before the next pcre2_match call reuses the same match data.
        offsets.insert(offsets.end(), found, found + 2 * pairs);
        if (!global) {
            break;
        }
        start = found[1];
        // For example, "x*" on "ab" matches empty at 0. The anchored retry at 0 fails, so the scan
        // steps to 1 and matches empty there, and so on.
        options = found[0] == found[1] ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
    }
    return offsets;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Appends what "$" followed by `after` stands for and returns how many characters after the "$" it
// used; 0 leaves the "$" literal.
std::size_t ExpandDollar(std::string_view text, const PCRE2_SIZE* match, std::size_t groups, std::string_view after,
                         std::string& out) {
    if (after.empty()) {
        return 0;
    }
    switch (after[0]) {
    case '$':
        out += '$';
        return 1;
    case '&':
        out.append(text.substr(match[0], match[1] - match[0]));
        return 1;
    case '`':
        out.append(text.substr(0, match[0]));
        return 1;
    case '\'':
        out.append(text.substr(match[1]));
        return 1;
    default:
        break;
    }
    if (!IsDigit(after[0])) {
        return 0;
    }
    // Two digits are taken only if they name an existing group. With 5 groups, "$12" gives 1 * 10
    // + 2 = 12, which is more than 5, so this is group 1 followed by a literal "2".
    std::size_t group = after[0] - '0';
    std::size_t used = 1;
    if (after.size() > 1 && IsDigit(after[1]) && group * 10 + (after[1] - '0') <= groups) {
        group = group * 10 + (after[1] - '0');
        used = 2;
    }
    // "$0" and group numbers above the pattern's count leave the "$" literal.
    if (group < 1 || group > groups) {
        return 0;
    }
    const PCRE2_SIZE* pair = &match[2 * group];
    // A group that took no part in the match adds nothing, but its digits are still consumed.
    if (pair[0] != PCRE2_UNSET) {
        out.append(text.substr(pair[0], pair[1] - pair[0]));
    }
    return used;
}

} // namespace

RegexObject::RegexObject() = default;
RegexObject::~RegexObject() = default;
RegexObject::RegexObject(const RegexObject& other) = default;
RegexObject& RegexObject::operator=(const RegexObject& other) = default;

bool RegexObject::Create(std::string_view pattern, bool ignoreCase, bool multiline, bool global) {
    // State is cleared first, so after a failed Create this object finds nothing. Copies made
    // earlier keep their own pointers to the old pattern.
    compiled_.reset();
    matches_.reset();
    count_ = 0;
    error_ = 0;
    // A pattern of only ASCII or full-width spaces is refused before it is compiled.
    if (Trim(pattern).empty()) {
        return false;
    }
    // No UTF mode: the pattern works on the GBK bytes, and caseless matching folds ASCII only.
    const uint32_t options = (ignoreCase ? PCRE2_CASELESS : 0u) | (multiline ? PCRE2_MULTILINE : 0u);
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error,
                                     &errorOffset, nullptr);
    if (code == nullptr) {
        return false;
    }
    // The result is ignored: if JIT compilation fails, pcre2_match runs the interpreter.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    compiled_ = std::make_shared<Compiled>(pattern, code, global);
    return true;
}

std::string RegexObject::Pattern() const {
    return compiled_ ? compiled_->pattern : std::string();
}

// Replacement syntax of the scripting component: $1 to $99, $& (the match), $` and $' (the text
// before and after it), $$; any other $ is literal.
std::string RegexObject::Replace(std::string_view text, std::string_view replacement) const {
    if (!compiled_) {
        error_ = 0;
        return std::string(text);
    }
    // On an error the offset list is empty, so the loop is skipped and the text comes back
    // unchanged.
    const std::vector<PCRE2_SIZE> offsets = FindMatches(compiled_->code, compiled_->global, text, error_);
    const std::size_t groups = GroupCount(compiled_->code);
    const std::size_t stride = 2 * (groups + 1);
    std::string out;
    std::size_t copied = 0;
    for (std::size_t m = 0; m < offsets.size(); m += stride) {
        const PCRE2_SIZE* match = &offsets[m];
        // Matches arrive in ascending order and do not overlap, so copied never passes match[0].
        out.append(text.substr(copied, match[0] - copied));
        for (std::size_t i = 0; i < replacement.size(); ++i) {
            if (replacement[i] == '$') {
                if (const std::size_t used = ExpandDollar(text, match, groups, replacement.substr(i + 1), out)) {
                    // Skips the characters ExpandDollar used; the loop's own ++i passes the "$".
                    i += used;
                    continue;
                }
            }
            out += replacement[i];
        }
        copied = match[1];
    }
    out.append(text.substr(copied));
    return out;
}

int RegexObject::Execute(std::string_view text) {
    // A fresh block replaces the pointer, so copies that shared the previous results keep them.
    auto matches = std::make_shared<Matches>();
    if (compiled_) {
        // The subject is owned here so the offsets stay valid after the caller's text is gone.
        matches->subject = std::string(text);
        matches->groups = GroupCount(compiled_->code);
        matches->offsets = FindMatches(compiled_->code, compiled_->global, matches->subject, error_);
    } else {
        error_ = 0;
    }
    matches_ = std::move(matches);
    count_ = static_cast<int>(matches_->Count());
    return count_;
}

int RegexObject::LastError() const {
    return error_;
}

int RegexObject::MatchCount() const {
    return count_;
}

std::string RegexObject::MatchText(int match) const {
    if (!matches_ || match < 1 || static_cast<std::size_t>(match) > matches_->Count()) {
        return {};
    }
    return matches_->Group(static_cast<std::size_t>(match) - 1, 0);
}

std::string RegexObject::SubMatchText(int match, int group) const {
    if (!matches_ || match < 1 || static_cast<std::size_t>(match) > matches_->Count() || group < 1 ||
        static_cast<std::size_t>(group) > matches_->groups) {
        return {};
    }
    return matches_->Group(static_cast<std::size_t>(match) - 1, static_cast<std::size_t>(group));
}

int RegexObject::SubMatchCount() const {
    // Gives 0 when the last Execute found nothing, even if the pattern has groups.
    if (count_ == 0 || !matches_) {
        return 0;
    }
    return static_cast<int>(matches_->groups);
}

} // namespace text
