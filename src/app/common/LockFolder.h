#pragma once

// Where the lock files of one applier per account live (apply::LockFolder): the same folder for
// every process of the user, however it was started (the desktop session, the systemd user
// manager, a terminal, cron), since it is found from the user id rather than the environment.

#include <QString>
#include <string>

#include "apply/ApplyLock.h"

namespace app {

// For tests and demonstrations: a folder of their own for the lock files, used alone while set.
inline constexpr char kLockFolderVariable[] = "QUORVANE_LOCK_FOLDER";

// /run/user/<uid> when the system made it, else $XDG_RUNTIME_DIR when it is as private, else the
// data folder beside the history; empty when none is the user's own.
std::string LockFolder();

// Why there is no folder, and how to mend it.
QString NoLockFolderText();

// While kLockFolderVariable is set (in any build): the text the main window's title keeps after
// the host note, and the line said on stderr at start. Two programs that disagree on it never
// wait for each other, so it is never silent. Both empty when it is not set.
QString LockFolderOverrideTitleNote();
std::string LockFolderOverrideLine();

// "请删除锁文件 <path>（它是一个链接）".
QString LockProblemText(const std::string& path, apply::FileProblem problem);

} // namespace app
