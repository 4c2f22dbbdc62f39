/*
 * Builds the note for an item's last application: its outcome, or a fixed text when none was kept,
 * then its local date and minute.
 */
#include "history/HistoryStore.h"

#include <ctime>

namespace history {

std::string PastApplicationNote(const LastApplication& last) {
    const std::time_t t = static_cast<std::time_t>(last.time);
    std::tm local{};
    localtime_r(&t, &local);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
    return "上次申请：" + (last.outcome.empty() ? std::string("无明确结果") : last.outcome) + "（" + when + "）";
}

} // namespace history
