/*
 * Pauses that a run's cancel token can cut short, and the Pacer that draws the pauses of one run.
 * PauseUnlessCancelled waits on a condition variable that a wake registered with the token
 * notifies. Pacer clamps its settings into 0 to kPauseLimitMs, skips the first row's and first
 * page's pause, and hands every other pause to its Wait.
 */
#include "collect/Pause.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "http/CancelToken.h"

namespace collect {

bool PauseUnlessCancelled(std::chrono::milliseconds duration, http::CancelToken* cancel) {
    if (cancel && cancel->IsCancelled()) {
        return false;
    }
    if (duration <= std::chrono::milliseconds::zero()) {
        return true;
    }
    // Without a token nothing can end the wait early, so a plain sleep does.
    if (!cancel) {
        std::this_thread::sleep_for(duration);
        return true;
    }
    std::mutex mutex;
    std::condition_variable woken;
    // The token sets its flag before it calls the wake, and the wake takes our lock: the flag is
    // either seen by the predicate or the notify reaches a waiter already asleep.
    if (!cancel->Register([&] {
            std::lock_guard lock(mutex);
            woken.notify_all();
        })) {
        // A wake the token refuses to register is reported as a cancel, without waiting.
        return false;
    }
    bool cancelled = false;
    {
        std::unique_lock lock(mutex);
        // wait_for with a predicate returns the predicate's last value, so a timeout that races
        // the cancel still counts as cancelled.
        cancelled = woken.wait_for(lock, duration, [cancel] { return cancel->IsCancelled(); });
    }
    // The wake refers to the local mutex and condition variable, so it is removed before they go
    // out of scope.
    cancel->Unregister();
    return !cancelled;
}

Pacer::Pacer(PacingSettings settings, std::uint32_t seed, Wait wait)
    : settings_(settings), random_(seed), wait_(wait ? std::move(wait) : Wait(PauseUnlessCancelled)) {}

std::chrono::milliseconds Pacer::NextRowPause() {
    const int low = std::clamp(settings_.rowPauseMinMs, 0, kPauseLimitMs);
    // A maximum below the minimum is raised to it: min 500, max 200 gives high 500 and a fixed 500
    // ms.
    const int high = std::clamp(settings_.rowPauseMaxMs, low, kPauseLimitMs);
    if (high == low) {
        return std::chrono::milliseconds(low);
    }
    return std::chrono::milliseconds(std::uniform_int_distribution<int>(low, high)(random_));
}

bool Pacer::BeforeTickedRow(http::CancelToken* cancel) {
    if (!rowSeen_) {
        rowSeen_ = true;
        return !(cancel && cancel->IsCancelled());
    }
    const std::chrono::milliseconds pause = NextRowPause();
    // A zero pause skips the wait but still reports a cancel that already happened.
    if (pause.count() == 0) {
        return !(cancel && cancel->IsCancelled());
    }
    return wait_(pause, cancel);
}

bool Pacer::BeforePage(http::CancelToken* cancel) {
    if (!pageSeen_) {
        pageSeen_ = true;
        return !(cancel && cancel->IsCancelled());
    }
    const int pause = std::clamp(settings_.pagePauseMs, 0, kPauseLimitMs);
    if (pause == 0) {
        return !(cancel && cancel->IsCancelled());
    }
    return wait_(std::chrono::milliseconds(pause), cancel);
}

} // namespace collect
