/*
 * A thread of the watch's own polls the unattended run's lock file every intervalMs_ and passes
 * two things to the GUI thread through queued calls: whether the lock is held elsewhere, and
 * whether the file has become unusable. Only changes are passed on. The destructor sets stopping_
 * under the mutex and wakes the thread, so it returns at its next wait, then joins it. The rest of
 * the file keeps the window-seen time as decimal seconds plus a newline, and turns recorded
 * unattended runs into the lines of the window's opening note.
 */
#include "app/window/AutoRunWatch.h"

#include <QMetaObject>
#include <QStringList>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "app/common/GbkQt.h"
#include "app/common/LockFolder.h"
#include "apply/ApplyLock.h"

namespace app {

AutoRunWatch::AutoRunWatch(std::string lockPath, QObject* parent, int intervalMs)
    : QObject(parent), path_(std::move(lockPath)), intervalMs_(intervalMs) {
    // Started last, once path_ and intervalMs_ hold their values; thread_ is declared after every
    // member Loop reads.
    thread_ = std::thread([this] { Loop(); });
}

AutoRunWatch::~AutoRunWatch() {
    {
        // Set under the mutex so the wait's predicate cannot miss it between its check and its
        // sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void AutoRunWatch::Loop() {
    // Both start as "nothing": a first look that finds no run and a usable file emits nothing.
    bool seen = false;
    apply::FileProblem troubleSeen = apply::FileProblem::kNone;
    for (;;) {
        apply::FileProblem problem = apply::FileProblem::kNone;
        const bool now = apply::FileLock::HeldElsewhere(path_, &problem);
        // Nothing there yet is no trouble: a run makes the file.
        if (problem == apply::FileProblem::kBusy || problem == apply::FileProblem::kMissing) {
            problem = apply::FileProblem::kNone;
        }
        if (problem != troubleSeen) {
            troubleSeen = problem;
            const QString text = problem == apply::FileProblem::kNone
                                     ? QString()
                                     : QStringLiteral("自动运行无法进行：") + LockProblemText(path_, problem);
            // An empty text tells the window the file is usable again.
            QMetaObject::invokeMethod(
                this, [this, text] { emit trouble(text); }, Qt::QueuedConnection);
        }
        if (now != seen) {
            seen = now;
            // Queued to this object: dropped if it is gone by then.
            QMetaObject::invokeMethod(
                this,
                [this, now] {
                    // running_ is written only here, on the GUI thread, so Running() needs no
                    // lock.
                    running_ = now;
                    emit changed(now);
                },
                Qt::QueuedConnection);
        }
        std::unique_lock lock(mutex_);
        // The predicate is checked before sleeping as well, so a stop requested during a look ends
        // the loop without waiting a full interval.
        if (wake_.wait_for(lock, std::chrono::milliseconds(intervalMs_), [this] { return stopping_; })) {
            return;
        }
    }
}

namespace {

constexpr const char* kWindowSeenName = "/window-seen";

QString LocalTime(std::int64_t seconds, const char* format) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    // Large enough for "%Y-%m-%d %H:%M", which gives 16 characters.
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return QString::fromLatin1(text);
}

} // namespace

std::string WindowSeenPath(const std::string& folder) {
    return folder + kWindowSeenName;
}

// A single read of at most 31 bytes. Any failure gives 0, the same as "never": the file won't
// open, it is empty, it holds no digits, the number is negative or out of range, or something
// other than a newline follows it. For example, "12345\n" gives 12345 and "12a" gives 0.
std::int64_t ReadWindowSeen(const std::string& folder, apply::FileProblem* problem) {
    const int fd = apply::OpenOwnFile(WindowSeenPath(folder), O_RDONLY, problem);
    if (fd < 0) {
        return 0;
    }
    char text[32];
    ssize_t got = 0;
    do {
        got = ::read(fd, text, sizeof text - 1);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got <= 0) {
        return 0;
    }
    text[got] = '\0';
    char* end = nullptr;
    errno = 0;
    const long long seconds = std::strtoll(text, &end, 10);
    if (end == text || errno != 0 || seconds < 0 || (*end != '\0' && *end != '\n')) {
        return 0;
    }
    return seconds;
}

void WriteWindowSeen(const std::string& folder, std::int64_t seconds, apply::FileProblem* problem) {
    const int fd = apply::OpenOwnFile(WindowSeenPath(folder), O_WRONLY | O_CREAT, problem);
    if (fd < 0) {
        return;
    }
    const std::string text = std::to_string(seconds) + "\n";
    // Truncated only after OpenOwnFile accepted the path, so a refused path keeps its contents.
    if (::ftruncate(fd, 0) == 0) {
        ssize_t put = 0;
        do {
            put = ::write(fd, text.data(), text.size());
        } while (put < 0 && errno == EINTR);
    }
    ::close(fd);
}

QString AutoRunLine(const history::AutoRunRecord& run) {
    // A run that began and ended in the same minute shows that minute once; one that ran past
    // midnight shows the day it ended too.
    const QString began = LocalTime(run.started, "%Y-%m-%d %H:%M");
    const QString ended = LocalTime(run.ended, "%Y-%m-%d %H:%M");
    QString when = began;
    if (ended != began) {
        // The first ten characters are the date. On the same date only the time after the space at
        // index 11 is added ("…10:00–10:20"); otherwise the full ended stamp is added.
        when += QStringLiteral("–") + (ended.left(10) == began.left(10) ? ended.mid(11) : ended);
    }
    QString line = when + QStringLiteral("：采集 %1 件，申请 %2 件").arg(run.collected).arg(run.applied);
    if (!run.outcomes.empty()) {
        QStringList counts;
        for (const auto& [outcome, count] : run.outcomes) {
            counts << (outcome.empty() ? QStringLiteral("无明确答复") : FromGbk(outcome)) + QLatin1Char(' ') +
                          QString::number(count);
        }
        line += QStringLiteral("（") + counts.join(QStringLiteral("，")) + QStringLiteral("）");
    }
    if (!run.summary.empty()) {
        line += QStringLiteral("；") + FromGbk(run.summary);
    }
    if (run.exitCode != 0) {
        line += QStringLiteral("（退出码 %1）").arg(run.exitCode);
    }
    return line;
}

// The heading line is there even when runs is empty.
QString AutoRunNote(const std::vector<history::AutoRunRecord>& runs) {
    QStringList lines;
    lines << QStringLiteral("窗口上次打开以来的自动运行：");
    for (const history::AutoRunRecord& run : runs) {
        lines << AutoRunLine(run);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace app
