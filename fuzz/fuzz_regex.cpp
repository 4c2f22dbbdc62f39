// The regular-expression object: the first line is the pattern (its first byte picks the flags),
// the rest the subject.

#include "FuzzInput.h"
#include "text/RegexObject.h"

// Fuzzes the regular-expression object. The low three bits of byte 0 go to Create as its three
// flags, and the remaining bytes split at the first newline into a pattern and a subject. A
// pattern that fails to compile must find no matches. Otherwise the match count must be
// non-negative with no error when anything matched, and each match text must be no longer than the
// subject. A Replace that sets an error must return the subject unchanged. Sub-match texts are
// only read.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::string_view input = fuzz::AsText(data + 1, size - 1);
    const std::size_t newline = input.find('\n');
    const std::string_view pattern = input.substr(0, newline);
    const std::string_view subject = newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);
    text::RegexObject regex;
    if (!regex.Create(pattern, data[0] & 1, data[0] & 2, data[0] & 4)) {
        fuzz::Require(regex.Execute(subject) == 0);
        return 0;
    }
    const int count = regex.Execute(subject);
    fuzz::Require(count >= 0 && (count == 0 || regex.LastError() == 0));
    for (int m = 1; m <= count; ++m) {
        fuzz::Require(regex.MatchText(m).size() <= subject.size());
        for (int g = 1; g <= regex.SubMatchCount(); ++g) {
            regex.SubMatchText(m, g);
        }
    }
    const std::string replaced = regex.Replace(subject, "[$1$&$10$`$'$$]");
    if (regex.LastError() != 0) {
        fuzz::Require(replaced == subject);
    }
    return 0;
}
