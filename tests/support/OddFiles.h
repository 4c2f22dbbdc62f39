#pragma once

// What may stand where the program keeps a small file of its own, put there by mistake or by
// someone else: the rows of the tests that such a file is never used, never waited on and never
// written through.

#include <functional>
#include <string>

namespace testing_support {

enum class OddFile { kLink, kFifo, kOtherOwner, kFolder };

struct OddFileRow {
    const char* name;
    OddFile kind;
};

inline constexpr OddFileRow kOddFiles[] = {
    {"a link to a file that is not there", OddFile::kLink},
    {"a FIFO", OddFile::kFifo},
    {"another user's file", OddFile::kOtherOwner},
    {"a folder", OddFile::kFolder},
};

// Where the link made at `path` points.
std::string LinkTarget(const std::string& path);

// Puts one at `path`. False with `why` where it cannot be made here: another user's file needs
// root (to give it to another uid).
bool MakeOddFile(OddFile kind, const std::string& path, std::string* why);

// Runs `call` on a thread of its own. False when it had not returned within 10 s, as an open that
// waits for the other end of the FIFO at `path`; that end is then opened so that the call ends.
bool ReturnsAtOnce(const std::string& path, const std::function<void()>& call);

} // namespace testing_support
