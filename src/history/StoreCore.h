#pragma once

// What a HistoryStore holds, shared by the files that make it up:
//   HistoryStore.cpp  the store's state as a whole (closing it) and its failures
//   FileOpening.cpp   finding and opening the file safely, the set-up lock
//   Schema.cpp        the schema's steps
//   WriterThread.cpp  the store's own thread and its queue of pages
//   RunWrites.cpp     the writes of a run: pages of items, runs, applications, unattended runs
//   AppliedItems.cpp  which items have applications: the list's notes
//   Queries.cpp       the window's queries: filters, sorting, paging, per-day counts, runs
//   DailyLimit.cpp    the daily limit learned from past runs
//   StoredNames.cpp   the names paths, endings and kinds of runs have in the file

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "history/AppliedItems.h"
#include "history/HistoryStore.h"
#include "history/Sqlite.h"
#include "history/WriterThread.h"

namespace history {

struct StoreCore {
    explicit StoreCore(HistoryStore::Clock clock);

    std::int64_t Now() const;
    // Keeps the connection's error as the last failure; false.
    bool Fail(Connection& db);
    // A write that failed while history was on: kept, counted and told to the handler; false.
    bool WriteFailed(Connection& db, bool application);
    void CloseConnections();

    HistoryStore::Clock clock;
    std::string folder;
    std::string path;
    std::atomic<bool> enabled{false};
    // Opened only to be read (OpenToRead): no writer, no thread; `immutable` while no journal
    // was there to be read with the file.
    bool readOnly = false;
    bool immutable = false;

    mutable std::mutex writeMutex;
    Connection writer;
    mutable std::mutex readMutex;
    Connection reader;
    Connection checkpointer; // the store's thread's own
    AppliedItems applied;

    mutable std::mutex errorMutex;
    std::string lastError;
    std::atomic<int> failedWrites{0};
    std::atomic<int> unrecordedApplications{0};
    std::mutex handlerMutex;
    std::function<void(int)> writeFailed;

    WriterThread thread;
};

} // namespace history
