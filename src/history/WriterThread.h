#pragma once

// The store's own thread: it writes the pages of items queued to it, in order, and copies the
// write-ahead log into the file once the writer's commits have grown it, so that no caller waits
// on either.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "history/HistoryStore.h"

struct sqlite3;

namespace history {

class Connection;

class WriterThread {
public:
    using WritePage = std::function<void(const std::vector<ItemRecord>& items, const ItemSource& source)>;

    // Starts the thread, which writes pages with `write` and copies the log of `writer`'s commits
    // on `checkpointer`. When no thread can be started, nothing changes: pages are then written by
    // the caller and SQLite copies the log itself.
    void Start(Connection& writer, Connection& checkpointer, WritePage write);
    // Writes what is queued, ends the thread and gives the log's copying back to SQLite.
    void Stop(Connection& writer);
    bool Running() const { return thread_.joinable(); }

    // Queues a page; waits only while many pages are still unwritten.
    void Queue(std::vector<ItemRecord> items, ItemSource source);
    // Returns once every page queued before the call is written.
    void WaitForQueued();

private:
    struct PageJob {
        std::vector<ItemRecord> items;
        ItemSource source;
    };

    static int OnWalCommit(void* self, sqlite3* db, const char* name, int pages) noexcept;
    void Loop();

    WritePage write_;
    Connection* checkpointer_ = nullptr;
    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<PageJob> queue_;
    bool writing_ = false; // a page taken off the queue is being written
    bool checkpointDue_ = false;
    int checkpointAskedAt_ = 0; // log size of the last request; touched by the writer's commits only
    bool stopping_ = false;
    std::mutex copyMutex_; // held while the log is copied into the file, by the thread or a commit
    std::thread thread_;
};

} // namespace history
