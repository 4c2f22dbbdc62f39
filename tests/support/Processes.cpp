/*
 * Reads other processes' state from /proc. ReadStat parses the state letter and parent pid of one
 * process, and RunningChildren scans every numeric /proc entry once, grouping running processes by
 * parent. ProcessRuns and ParentOf read a single stat file. ChildOf and Descendants each take a
 * fresh snapshot, so a result can already be out of date when it is used.
 */
#include "support/Processes.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "support/TempFolder.h"

namespace testing_support {

namespace {

struct Stat {
    char state = 0;
    long long parent = -1;
};

// The fields of /proc/<pid>/stat after the command name, which may hold spaces and parentheses.
Stat ReadStat(long long pid) {
    const std::string text = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
    const auto close = text.rfind(')');
    Stat stat;
    // The text reads "pid (name) S ppid ...": the state letter sits two bytes after the last ')'
    // and the parent starts four bytes after it, and rfind skips any ')' inside the name. A
    // shorter or empty text keeps state 0 and parent -1.
    if (close != std::string::npos && close + 4 < text.size()) {
        stat.state = text[close + 2];
        stat.parent = std::atoll(text.c_str() + close + 4);
    }
    return stat;
}

bool Runs(const Stat& stat) {
    // State 0 means the file could not be parsed; Z and X mark a zombie or dead process in /proc.
    return stat.state != 0 && stat.state != 'Z' && stat.state != 'X';
}

// Every running process's running children, by parent.
std::map<long long, std::vector<long long>> RunningChildren() {
    std::map<long long, std::vector<long long>> children;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            // Entries such as "self" parse as 0 and are skipped without being read.
            const long long pid = std::atoll(entry->d_name);
            const Stat stat = pid > 0 ? ReadStat(pid) : Stat();
            if (Runs(stat)) {
                children[stat.parent].push_back(pid);
            }
        }
        closedir(proc);
    }
    return children;
}

} // namespace

bool ProcessRuns(long long pid) {
    return Runs(ReadStat(pid));
}

long long ParentOf(long long pid) {
    return ReadStat(pid).parent;
}

long long ChildOf(long long parent) {
    auto children = RunningChildren();
    const auto found = children.find(parent);
    // A parent gets a map entry only with at least one child, so back() has an element; it is the
    // child that readdir returned last.
    return found == children.end() ? 0 : found->second.back();
}

std::vector<std::string> Descendants(long long root) {
    auto children = RunningChildren();
    std::vector<std::string> found;
    std::vector<long long> pending = children[root];
    while (!pending.empty()) {
        const long long pid = pending.back();
        pending.pop_back();
        std::string line = ReadFileBytes("/proc/" + std::to_string(pid) + "/cmdline");
        if (line.empty()) {
            continue; // ended meanwhile
        }
        // Each NUL between arguments becomes a space, so a line ends in a space when the arguments
        // end in a NUL.
        std::replace(line.begin(), line.end(), '\0', ' ');
        found.push_back(line);
        for (const long long child : children[pid]) {
            pending.push_back(child);
        }
    }
    return found;
}

} // namespace testing_support
