#include "history/WriterThread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <sqlite3.h>

#include <system_error>

#include "history/Sqlite.h"
#include "history/StoreCore.h"

namespace history {

namespace {

// SQLite's own default for copying the log into the file.
constexpr int kCheckpointPages = 1000;
constexpr int kCheckpointPagesInline = 4 * kCheckpointPages;
constexpr std::size_t kMaxQueuedPages = 64;
constexpr int kThreadNice = 10;

} // namespace

void WriterThread::Start(Connection& writer, Connection& checkpointer, WritePage write) {
    write_ = std::move(write);
    checkpointer_ = &checkpointer;
    {
        std::lock_guard lock(queueMutex_);
        stopping_ = false;
        checkpointDue_ = false;
    }
    try {
        thread_ = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
        // Without the thread, pages are written by the caller and SQLite copies the log itself.
        return;
    }
    // Replaces SQLite's own copying of the log into the file, which would otherwise run inside the
    // commit of whichever row or page crossed the limit.
    sqlite3_wal_hook(writer.Handle(), &WriterThread::OnWalCommit, this);
}

void WriterThread::Stop(Connection& writer) {
    if (!thread_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(queueMutex_);
        stopping_ = true;
    }
    queueChanged_.notify_all();
    thread_.join();
    if (writer.IsOpen()) {
        sqlite3_wal_autocheckpoint(writer.Handle(), kCheckpointPages);
    }
}

int WriterThread::OnWalCommit(void* self, sqlite3* db, const char* name, int pages) noexcept {
    if (pages < kCheckpointPages) {
        return SQLITE_OK;
    }
    auto* thread = static_cast<WriterThread*>(self);
    // Under writes without a pause the thread's copy never catches up and the log would only
    // grow; then the commit copies it, as SQLite itself would. A copy the thread has under way
    // would make this one give up at once, and the log grow on for as long as the thread takes
    // (long on a busy machine, where it yields to everything else): the commit waits for that
    // copy to end and then copies the rest itself.
    if (pages >= kCheckpointPagesInline) {
        try {
            std::lock_guard copying(thread->copyMutex_);
            sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        } catch (const std::system_error&) {
            sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        }
        return SQLITE_OK;
    }
    // Asked again only once the log has grown by half the limit (or started over).
    const int asked = thread->checkpointAskedAt_;
    if (asked != 0 && pages >= asked && pages < asked + kCheckpointPages / 2) {
        return SQLITE_OK;
    }
    thread->checkpointAskedAt_ = pages;
    try {
        std::lock_guard lock(thread->queueMutex_);
        thread->checkpointDue_ = true;
    } catch (const std::system_error&) {
        return SQLITE_OK;
    }
    thread->queueChanged_.notify_all();
    return SQLITE_OK;
}

void WriterThread::Loop() {
    // Background work: on a busy machine the collection and the window go first, the pages
    // catch up while they wait on the network. Linux takes a thread id here.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kThreadNice);
    std::unique_lock lock(queueMutex_);
    for (;;) {
        queueChanged_.wait(lock, [this] { return stopping_ || checkpointDue_ || !queue_.empty(); });
        if (!queue_.empty()) {
            PageJob job = std::move(queue_.front());
            queue_.pop_front();
            writing_ = true;
            lock.unlock();
            write_(job.items, job.source);
            lock.lock();
            writing_ = false;
            queueChanged_.notify_all();
        } else if (checkpointDue_) {
            checkpointDue_ = false;
            lock.unlock();
            // PASSIVE: never waits for, nor holds up, a row's commit on the other connection.
            {
                std::lock_guard copying(copyMutex_);
                sqlite3_wal_checkpoint_v2(checkpointer_->Handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                          nullptr);
            }
            lock.lock();
        } else if (stopping_) {
            return;
        }
    }
}

void WriterThread::Queue(std::vector<ItemRecord> items, ItemSource source) {
    std::unique_lock lock(queueMutex_);
    // A bound on what waits in memory; a page's write takes far less than a listing request.
    queueChanged_.wait(lock, [this] { return queue_.size() < kMaxQueuedPages; });
    queue_.push_back({std::move(items), std::move(source)});
    lock.unlock();
    queueChanged_.notify_all();
}

void WriterThread::WaitForQueued() {
    if (!thread_.joinable()) {
        return;
    }
    std::unique_lock lock(queueMutex_);
    queueChanged_.wait(lock, [this] { return queue_.empty() && !writing_; });
}

void HistoryStore::QueueItems(std::vector<ItemRecord> items, ItemSource source) {
    if (!Writable()) {
        return;
    }
    if (!core_->thread.Running()) {
        RecordItems(items, source);
        return;
    }
    core_->thread.Queue(std::move(items), std::move(source));
}

void HistoryStore::WaitForQueuedWrites() {
    core_->thread.WaitForQueued();
}

} // namespace history
