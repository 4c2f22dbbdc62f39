// The store as a whole: what it holds, closing it, and the failures it keeps.

#include "history/HistoryStore.h"

#include <chrono>

#include "history/StoreCore.h"

namespace history {

StoreCore::StoreCore(HistoryStore::Clock clock) : clock(std::move(clock)) {}

std::int64_t StoreCore::Now() const {
    // A clock given to the constructor takes the place of the system clock.
    if (clock) {
        return clock();
    }
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Always returns false, so a caller can return its result as its own failure; errorMutex is needed
// because LastError reads the text from other threads.
bool StoreCore::Fail(Connection& db) {
    std::lock_guard lock(errorMutex);
    lastError = db.ErrorMessage();
    return false;
}

bool StoreCore::WriteFailed(Connection& db, bool application) {
    Fail(db);
    ++failedWrites;
    // Only a failed application raises the unrecorded count; any other write passes the current
    // count on unchanged.
    const int unrecorded = application ? ++unrecordedApplications : unrecordedApplications.load();
    // The handler runs under handlerMutex, so SetWriteFailedHandler waits for a call that is under
    // way before it replaces the handler.
    std::lock_guard lock(handlerMutex);
    if (writeFailed) {
        writeFailed(unrecorded);
    }
    return false;
}

void StoreCore::CloseConnections() {
    checkpointer.Close();
    reader.Close();
    writer.Close();
}

HistoryStore::HistoryStore(Clock clock) : core_(std::make_unique<StoreCore>(std::move(clock))) {}

HistoryStore::~HistoryStore() {
    Close();
}

void HistoryStore::Close() {
    // What is queued is written before the file closes.
    core_->thread.Stop(core_->writer);
    core_->enabled = false;
    // Taking both locks waits for a read or write that is under way before the connections close.
    std::scoped_lock lock(core_->writeMutex, core_->readMutex);
    core_->CloseConnections();
}

bool HistoryStore::Enabled() const {
    return core_->enabled.load();
}

// A store opened by OpenToRead is enabled but not writable.
bool HistoryStore::Writable() const {
    return core_->enabled.load() && !core_->readOnly;
}

std::string HistoryStore::FilePath() const {
    return core_->path;
}

std::string HistoryStore::LastError() const {
    std::lock_guard lock(core_->errorMutex);
    return core_->lastError;
}

int HistoryStore::FailedWrites() const {
    return core_->failedWrites.load();
}

int HistoryStore::UnrecordedApplications() const {
    return core_->unrecordedApplications.load();
}

void HistoryStore::SetWriteFailedHandler(std::function<void(int)> handler) {
    std::lock_guard lock(core_->handlerMutex);
    core_->writeFailed = std::move(handler);
}

} // namespace history
