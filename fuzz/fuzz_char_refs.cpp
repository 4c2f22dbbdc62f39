// Character-reference decoding on any title; short titles are checked against the rule read
// literally (each match text replaced everywhere in turn).

#include "FuzzInput.h"
#include "text/DecodeCharRefs.h"
#include "text/GbkText.h"
#include "text/RegexObject.h"

namespace {

std::string ReplaceMatchByMatch(std::string title) {
    text::RegexObject regex;
    regex.Create("&#(\\d+);");
    const int count = regex.Execute(title);
    for (int i = 1; i <= count; ++i) {
        std::string reference = regex.MatchText(i);
        std::string single = reference;
        title = text::Replace(title, reference, text::DecodeCharRefs(single));
    }
    return title;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string title(fuzz::AsText(data, size));
    const std::string original = title;
    const std::string decoded = text::DecodeCharRefs(title);
    fuzz::Require(decoded == title);
    fuzz::Require(decoded.size() <= original.size());
    if (size <= 512) {
        fuzz::Require(decoded == ReplaceMatchByMatch(original));
    }
    return 0;
}
