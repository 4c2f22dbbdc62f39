/*
 * Queues history work on one lazily made, never-deleted pool with a single thread, so tasks run in
 * submission order. WaitForHistoryWork blocks until that queue drains, and HistoryFolder picks the
 * data folder from the environment.
 */
#include "app/common/HistoryWork.h"

#include <QThreadPool>
#include <cstdlib>

namespace app {

namespace {

QThreadPool& Pool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        // One thread: queries and writes keep their order.
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

} // namespace

void RunHistoryWork(std::function<void()> work) {
    Pool().start([work = std::move(work)] {
        // No exception leaves the pool's thread.
        try {
            work();
        } catch (...) {
        }
    });
}

void WaitForHistoryWork() {
    Pool().waitForDone();
}

std::string HistoryFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative or empty XDG_DATA_HOME is ignored, and HOME is used instead.
    if (data && *data == '/') {
        return std::string(data) + "/quorvane";
    }
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/quorvane";
}

} // namespace app
