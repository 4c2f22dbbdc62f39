#pragma once

#include <string>

namespace text {

// Turns each decimal reference "&#N;" into its GB2312 character, removing those that have none;
// the variable holds the decoded text afterwards too.
std::string DecodeCharRefs(std::string& text);

} // namespace text
