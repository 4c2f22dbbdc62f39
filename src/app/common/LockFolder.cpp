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
    places.data = HistoryFolder();
    return apply::LockFolder(places);
}

QString NoLockFolderText() {
    const std::string chosen = Variable(kLockFolderVariable);
    return QStringLiteral("找不到只有本用户能写入的文件夹来放置锁文件：请检查 %1 的所有者和权限")
        .arg(QString::fromLocal8Bit(chosen.empty() ? HistoryFolder() : chosen));
}

QString LockProblemText(const std::string& path, apply::FileProblem problem) {
    return FromGbk(apply::LockProblemLine(path, problem));
}

} // namespace app
