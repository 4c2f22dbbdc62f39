/*
 * Counts consecutive unclear answers and ends the run once the streak reaches the clamped limit. A
 * clear answer resets the count.
 */
#include "apply/Guard.h"

#include <algorithm>

#include "text/GbkText.h"

namespace apply {

bool IsUnclearAnswer(std::string_view answer) {
    return !text::Contains(answer, "isSuccess\":true", true) && !text::Contains(answer, "isSuccess\":false", true);
}

std::string GuardMessage(int k) {
    return "连续 " + std::to_string(k) + " 件商品无明确答复（网络故障、登录失效或需要验证），已停止申请";
}

UnclearGuard::UnclearGuard(collect::GuardSettings settings)
    : enabled_(settings.enabled),
      limit_(std::clamp(settings.unclearRowsInARow, collect::kGuardMin, collect::kGuardMax)) {}

bool UnclearGuard::Record(std::string_view answer) {
    if (!enabled_) {
        return false;
    }
    // With a limit of 3, the answers unclear, unclear, clear, unclear leave a streak of 1.
    streak_ = IsUnclearAnswer(answer) ? streak_ + 1 : 0;
    return streak_ >= limit_;
}

} // namespace apply
