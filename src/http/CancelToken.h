#pragma once

// Lets another thread end a request at once. A request started after Cancel() sends nothing.

#include <atomic>
#include <functional>
#include <mutex>

namespace http {

class CancelToken {
public:
    void Cancel();
    bool IsCancelled() const { return cancelled_.load(std::memory_order_acquire); }

    // Used by the engine: `wake` is called (under the token's lock) when Cancel() happens while
    // it is registered. Returns false, registering nothing, when already cancelled.
    bool Register(std::function<void()> wake);
    void Unregister();

private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::function<void()> wake_;
};

} // namespace http
