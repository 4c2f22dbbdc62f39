#pragma once

// The guard against a run that only gets unclear answers (a network failure, a login or
// verification page, an error status): after K ticked rows in a row whose answer says neither
// success nor failure, the run ends with a box instead of going on through every row.

#include <string>
#include <string_view>

#include "collect/RunSettings.h"

namespace apply {

// Neither isSuccess":true nor isSuccess":false, letter case ignored as the classification does.
bool IsUnclearAnswer(std::string_view answer);

// The box that ends a guarded run, K written as a number.
std::string GuardMessage(int k);

class UnclearGuard {
public:
    // K outside kGuardMin..kGuardMax is brought to the nearest end.
    explicit UnclearGuard(collect::GuardSettings settings);

    // One ticked row's answer; true when the run ends here (never when the guard is off).
    bool Record(std::string_view answer);
    int Limit() const { return limit_; }

private:
    bool enabled_;
    int limit_;
    int streak_ = 0;
};

} // namespace apply
