#pragma once

// A regular-expression object on PCRE2, working on the GBK bytes. Copies share the compiled
// pattern and the matches of the last Execute.
//
// Before a successful Create, and after a failed one, Execute and Replace find nothing (0, the
// text unchanged). An invalid pattern makes Create return false. A match or group number out of
// range gives "".
//
// A search that fails for another reason than finding nothing (the match limit of a pattern that
// backtracks without end, say) finds nothing as well; LastError tells it apart.

#include <memory>
#include <string>
#include <string_view>

namespace text {

class RegexObject {
public:
    RegexObject();
    ~RegexObject();
    RegexObject(const RegexObject& other);
    RegexObject& operator=(const RegexObject& other);

    bool Create(std::string_view pattern, bool ignoreCase = true, bool multiline = true, bool global = true);
    std::string Pattern() const;
    std::string Replace(std::string_view text, std::string_view replacement) const;
    int Execute(std::string_view text);
    int MatchCount() const;
    std::string MatchText(int match) const;
    std::string SubMatchText(int match, int group) const;
    int SubMatchCount() const;

    // The PCRE2 error code (negative) of the last Execute or Replace, 0 when it ran to its end.
    int LastError() const;

private:
    struct Compiled;
    struct Matches;
    std::shared_ptr<Compiled> compiled_;
    std::shared_ptr<Matches> matches_;
    int count_ = 0;
    // Replace is const for its callers but still reports how its search ended.
    mutable int error_ = 0;
};

} // namespace text
