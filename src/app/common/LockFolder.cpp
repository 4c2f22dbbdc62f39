/*
 * Fills apply::LockPlaces from the environment and the user id, and lets apply::LockFolder choose
 * the lock folder. The other functions build texts: the missing-folder error, the override note
 * for the title, the stderr line that announces the override, and a lock-file problem. Each reads
 * kLockFolderVariable afresh, so all of them agree with the environment at the moment of the call.
 */
#include "app/common/LockFolder.h"

#include <cstdlib>
#include <unistd.h>

#include "app/common/GbkQt.h"
#include "app/common/HistoryWork.h"

namespace app {

namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

} // namespace

std::string LockFolder() {
    apply::LockPlaces places;
    places.chosen = Variable(kLockFolderVariable);
    // logind makes it at the user's first login, whether or not a process has XDG_RUNTIME_DIR set.
    places.runtime = "/run/user/" + std::to_string(::getuid());
    places.xdgRuntime = Variable("XDG_RUNTIME_DIR");
    // Taken from HistoryFolder, so it follows XDG_DATA_HOME as the history does.
    places.data = HistoryFolder();
    return apply::LockFolder(places);
}

QString NoLockFolderText() {
    const std::string chosen = Variable(kLockFolderVariable);
    return QStringLiteral("找不到只有本用户能写入的文件夹来放置锁文件：请检查 %1 的所有者和权限")
        .arg(QString::fromLocal8Bit(chosen.empty() ? HistoryFolder() : chosen));
}

QString LockFolderOverrideTitleNote() {
    if (Variable(kLockFolderVariable).empty()) {
        return {};
    }
    return QStringLiteral("　〔锁文件的文件夹已由环境变量改写〕");
}

std::string LockFolderOverrideLine() {
    const std::string chosen = Variable(kLockFolderVariable);
    if (chosen.empty()) {
        return {};
    }
    // The path is the environment's bytes: nothing unprintable reaches the terminal.
    QString shown = QString::fromLocal8Bit(chosen);
    // Control and format characters, such as escape or direction marks, become '?', and every
    // other character stays.
    for (QChar& c : shown) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) {
            c = QLatin1Char('?');
        }
    }
    return QStringLiteral("quorvane: 锁文件的文件夹由环境变量改写：%1=%2；只与同样设置它的程序互相等待\n")
        .arg(QLatin1String(kLockFolderVariable), shown)
        .toStdString();
}

QString LockProblemText(const std::string& path, apply::FileProblem problem) {
    // The problem line comes back in GBK, so it is decoded through FromGbk.
    return FromGbk(apply::LockProblemLine(path, problem));
}

} // namespace app
