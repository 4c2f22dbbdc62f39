#include "http/CancelToken.h"

namespace http {

void CancelToken::Cancel() {
    // The flag goes first: a Register that takes the lock after this point sees it and refuses,
    // one that took it before has left the wake call that runs here.
    cancelled_.store(true, std::memory_order_release);
    std::lock_guard lock(mutex_);
    if (wake_) {
        wake_();
    }
}

bool CancelToken::Register(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    if (IsCancelled()) {
        return false;
    }
    wake_ = std::move(wake);
    return true;
}

void CancelToken::Unregister() {
    std::lock_guard lock(mutex_);
    wake_ = nullptr;
}

} // namespace http
