#include "app/window/AutoRunWatch.h"

#include <QMetaObject>
#include <QStringList>
#include <chrono>
#include <ctime>
#include <fstream>

#include "app/common/GbkQt.h"
#include "apply/ApplyLock.h"

namespace app {

AutoRunWatch::AutoRunWatch(std::string lockPath, QObject* parent, int intervalMs)
    : QObject(parent), path_(std::move(lockPath)), intervalMs_(intervalMs) {
    thread_ = std::thread([this] { Loop(); });
}

AutoRunWatch::~AutoRunWatch() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void AutoRunWatch::Loop() {
    bool seen = false;
    for (;;) {
        const bool now = apply::FileLock::HeldElsewhere(path_);
        if (now != seen) {
            seen = now;
            // Queued to this object: dropped if it is gone by then.
            QMetaObject::invokeMethod(
                this,
                [this, now] {
                    running_ = now;
                    emit changed(now);
                },
                Qt::QueuedConnection);
        }
        std::unique_lock lock(mutex_);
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
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return QString::fromLatin1(text);
}

} // namespace

std::int64_t ReadWindowSeen(const std::string& folder) {
    std::ifstream in(folder + kWindowSeenName);
    long long seconds = 0;
    if (!(in >> seconds) || seconds < 0) {
        return 0;
    }
    return seconds;
}

void WriteWindowSeen(const std::string& folder, std::int64_t seconds) {
    std::ofstream out(folder + kWindowSeenName, std::ios::trunc);
    out << seconds << '\n';
}

QString AutoRunLine(const history::AutoRunRecord& run) {
    QString line = LocalTime(run.started, "%Y-%m-%d %H:%M") + QStringLiteral("–") + LocalTime(run.ended, "%H:%M") +
                   QStringLiteral("：采集 %1 件，申请 %2 件").arg(run.collected).arg(run.applied);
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

QString AutoRunNote(const std::vector<history::AutoRunRecord>& runs) {
    QStringList lines;
    lines << QStringLiteral("窗口上次打开以来的自动运行：");
    for (const history::AutoRunRecord& run : runs) {
        lines << AutoRunLine(run);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace app
