#pragma once

// Tells the window whether an unattended run is going on: a thread of its own looks at the lock
// such a run holds (a look costs two system calls), so the GUI thread never touches the file.

#include <QObject>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apply/ApplyLock.h"
#include "history/HistoryStore.h"

namespace app {

// The last time (seconds) a main window was open, kept in the data folder; 0 when never. Only the
// user's own regular file there is read or written: anything else at its path (a link, a FIFO, a
// folder, another user's file) is left alone, `problem` saying what it is.
std::int64_t ReadWindowSeen(const std::string& folder, apply::FileProblem* problem = nullptr);
void WriteWindowSeen(const std::string& folder, std::int64_t seconds, apply::FileProblem* problem = nullptr);
// The file's path, for notes.
std::string WindowSeenPath(const std::string& folder);

// One unattended run in a line: when, how many collected and applied, each outcome's count, how
// it ended.
QString AutoRunLine(const history::AutoRunRecord& run);
// The note a window opens with when such runs ended while it was closed.
QString AutoRunNote(const std::vector<history::AutoRunRecord>& runs);

class AutoRunWatch : public QObject {
    Q_OBJECT

public:
    static constexpr int kIntervalMs = 2000;

    // Starts looking at once; `lockPath` is the lock file the unattended run holds.
    AutoRunWatch(std::string lockPath, QObject* parent, int intervalMs = kIntervalMs);
    ~AutoRunWatch() override;

    bool Running() const { return running_; }

signals:
    // On the GUI thread, whenever what was seen changes (the first look included, when a run is on).
    void changed(bool running);
    // On the GUI thread, whenever the lock file turns unusable (a link, a FIFO, another user's
    // file: no unattended run can start then) or usable again (an empty text).
    void trouble(const QString& text);

private:
    void Loop();

    std::string path_;
    int intervalMs_;
    bool running_ = false; // GUI thread's view
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace app
