#pragma once

// Other processes as /proc shows them. A process may end while it is read; it then reads as ended.

#include <string>
#include <vector>

namespace testing_support {

// A process that is gone or only waits to be reaped has ended.
bool ProcessRuns(long long pid);

// The parent of a process, -1 when it cannot be read.
long long ParentOf(long long pid);

// A running child of `parent`, 0 when there is none.
long long ChildOf(long long parent);

// The command lines (arguments joined by spaces) of the running processes under `root`, itself left out.
std::vector<std::string> Descendants(long long root);

} // namespace testing_support
