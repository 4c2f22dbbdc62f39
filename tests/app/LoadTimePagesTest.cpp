// The relocation tables that the login process and the program release once their libraries are
// loaded: only whole pages of a table that lies in a read-only segment the object never wrote to;
// released, they are no longer resident and read exactly as before.

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ostream>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/common/LoadTimePages.h"

namespace app {

void PrintTo(const PageRange& range, std::ostream* out) {
    *out << std::hex << "[0x" << range.begin << ", 0x" << range.end << ")" << std::dec;
}

} // namespace app

namespace {

constexpr std::size_t kPage = 0x1000;
constexpr std::uintptr_t kBias = 0x7f0000000000;

// A shared library as linkers lay it out: headers, symbols and the table read-only, the code, then
// the data, whose first part is made read-only once relocated.
app::LoadedObject Library(std::uintptr_t table, std::size_t size) {
    app::LoadedObject object;
    object.bias = kBias;
    object.loads = {{0x0, 0x100000, false}, {0x100000, 0x200000, false}, {0x300000, 0x20000, true}};
    object.relro = app::LoadedObject::Segment{0x300000, 0x8000, true};
    object.table = table;
    object.tableSize = size;
    return object;
}

struct RangeCase {
    const char* name;
    app::LoadedObject object;
    app::PageRange expected;
};

void PrintTo(const RangeCase& c, std::ostream* out) {
    *out << c.name;
}

app::LoadedObject With(app::LoadedObject object, void (*change)(app::LoadedObject&)) {
    change(object);
    return object;
}

class RelocationTables : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RelocationTables, OnlyWholePagesOfATableTheObjectNeverWroteTo) {
    const app::PageRange range = app::ReleasableRange(GetParam().object, kPage);
    EXPECT_EQ(range.begin, GetParam().expected.begin);
    EXPECT_EQ(range.end, GetParam().expected.end);
}

INSTANTIATE_TEST_SUITE_P(
    Objects, RelocationTables,
    ::testing::Values(
        // The dynamic linker leaves the address biased (glibc) or as in the file.
        RangeCase{"BiasedAddress", Library(kBias + 0x1800, 0x5000), {kBias + 0x2000, kBias + 0x6000}},
        RangeCase{"FileAddress", Library(0x1800, 0x5000), {kBias + 0x2000, kBias + 0x6000}},
        RangeCase{"AlreadyOnPageBounds", Library(kBias + 0x2000, 0x4000), {kBias + 0x2000, kBias + 0x6000}},
        // A position-dependent program is not moved.
        RangeCase{"UnmovedProgram",
                  With(Library(0x401800, 0x5000),
                       [](app::LoadedObject& o) {
                           o.bias = 0;
                           o.loads = {{0x400000, 0x100000, false}, {0x600000, 0x10000, true}};
                           o.relro.reset();
                       }),
                  {0x402000, 0x406000}},
        // Nothing to release: no whole page, no table.
        RangeCase{"WithinOnePage", Library(kBias + 0x1100, 0xe00), {}},
        RangeCase{"AcrossTwoPagesButNoWholeOne", Library(kBias + 0x1800, 0x1000), {}},
        RangeCase{"NoTable", Library(0, 0), {}}, RangeCase{"EmptyTable", Library(kBias + 0x1000, 0), {}},
        // Pages the object wrote to would read differently from the file.
        RangeCase{"TextRelocations",
                  With(Library(kBias + 0x1800, 0x5000), [](app::LoadedObject& o) { o.textRelocations = true; }),
                  {}},
        RangeCase{"InAWritableSegment", Library(kBias + 0x308000, 0x9000), {}},
        RangeCase{"InTheRelocatedReadOnlyPart",
                  With(Library(kBias + 0x1800, 0x5000),
                       [](app::LoadedObject& o) {
                           o.relro = app::LoadedObject::Segment{0x4000, 0x1000, false};
                       }),
                  {}},
        // Not all inside one read-only segment, or not from the file at all.
        RangeCase{"AcrossTwoSegments", Library(kBias + 0xff000, 0x4000), {}},
        RangeCase{"PastTheFilePart",
                  With(Library(kBias + 0xe000, 0x4000),
                       [](app::LoadedObject& o) {
                           o.loads = {{0x0, 0x10000, false}};
                       }),
                  {}},
        RangeCase{"OutsideTheObject", Library(kBias + 0x900000, 0x5000), {}},
        RangeCase{"AddressWrapsAround", Library(UINTPTR_MAX - 0x1000, 0x5000), {}}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

// Whether this process has the page at `address` in memory.
bool Resident(int pagemap, std::uintptr_t address) {
    std::uint64_t entry = 0;
    const auto at = static_cast<off_t>(address / static_cast<std::uintptr_t>(getpagesize()) * sizeof entry);
    return pread(pagemap, &entry, sizeof entry, at) == static_cast<ssize_t>(sizeof entry) && (entry >> 63) != 0;
}

// What went wrong in the child, by exit code.
const char* const kChildFailures[] = {
    "",
    "no table of any loaded library can be released",
    "a table read is not resident, so its release could not be seen",
    "the bytes released are not those of the tables",
    "a released page is still resident",
    "a released table reads differently",
    "pagemap could not be opened",
};

// The tables of this process (the toolkit's libraries among them) are read, released, checked
// absent and read again.
int ReleaseInThisProcess() {
    const int pagemap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (pagemap < 0) {
        return 6;
    }
    const std::vector<app::PageRange> ranges = app::LoadTimePages();
    if (ranges.empty()) {
        return 1;
    }
    const auto page = static_cast<std::uintptr_t>(getpagesize());
    std::vector<std::string> before;
    std::size_t total = 0;
    for (const app::PageRange& range : ranges) {
        before.emplace_back(reinterpret_cast<const char*>(range.begin), range.end - range.begin);
        total += range.end - range.begin;
    }
    for (const app::PageRange& range : ranges) {
        for (std::uintptr_t at = range.begin; at < range.end; at += page) {
            if (!Resident(pagemap, at)) {
                return 2;
            }
        }
    }
    if (app::ReleaseLoadTimePages() != total) {
        return 3;
    }
    for (const app::PageRange& range : ranges) {
        for (std::uintptr_t at = range.begin; at < range.end; at += page) {
            if (Resident(pagemap, at)) {
                return 4;
            }
        }
    }
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (std::memcmp(before[i].data(), reinterpret_cast<const void*>(ranges[i].begin), before[i].size()) != 0) {
            return 5;
        }
    }
    close(pagemap);
    return 0;
}

// The exit code of `body` run in a child of its own, -1 when the child could not be started or
// did not end by itself. In a child, no other thread touches the pages between a release and its
// check, and this process keeps its pages.
int InChild(int (*body)()) {
    const pid_t child = fork();
    if (child == 0) {
        _exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

TEST(LoadTimePages, ReleasedTablesAreNoLongerResidentAndReadTheSame) {
    const int code = InChild(ReleaseInThisProcess);
    ASSERT_GE(code, 0) << "the child did not end by itself";
    ASSERT_LT(code, static_cast<int>(std::size(kChildFailures)));
    EXPECT_EQ(code, 0) << kChildFailures[code];
}

// Read-only segments: all of their whole pages, unless the object wrote to them or the kernel
// made them.
struct ReadOnlyCase {
    const char* name;
    app::LoadedObject object;
    std::vector<app::PageRange> expected;
};

void PrintTo(const ReadOnlyCase& c, std::ostream* out) {
    *out << c.name;
}

class ReadOnlySegments : public ::testing::TestWithParam<ReadOnlyCase> {};

TEST_P(ReadOnlySegments, WholePagesOfSegmentsTheObjectNeverWroteTo) {
    EXPECT_EQ(app::ReadOnlyRanges(GetParam().object, kPage), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Objects, ReadOnlySegments,
    ::testing::Values(
        // The headers and tables, then the code; the data segment is left.
        ReadOnlyCase{"ALibrary",
                     Library(kBias + 0x1800, 0x5000),
                     {{kBias, kBias + 0x100000}, {kBias + 0x100000, kBias + 0x300000}}},
        // Of a segment that does not start or end on a page, its partial pages are kept.
        ReadOnlyCase{"OnlyWholePages",
                     With(Library(0, 0),
                          [](app::LoadedObject& o) {
                              o.loads = {{0x800, 0x2000, false}, {0x4100, 0x3f00, false}, {0x9000, 0x800, false}};
                          }),
                     {{kBias + 0x1000, kBias + 0x2000}, {kBias + 0x5000, kBias + 0x8000}}},
        ReadOnlyCase{
            "TextRelocations", With(Library(0, 0), [](app::LoadedObject& o) { o.textRelocations = true; }), {}},
        ReadOnlyCase{"TheKernelsObject", With(Library(0, 0), [](app::LoadedObject& o) { o.fromKernel = true; }), {}},
        // A read-only segment that holds the relocated part was written to; the others were not.
        ReadOnlyCase{"TheRelocatedReadOnlyPart",
                     With(Library(0, 0),
                          [](app::LoadedObject& o) {
                              o.relro = app::LoadedObject::Segment{0x4000, 0x1000, false};
                          }),
                     {{kBias + 0x100000, kBias + 0x300000}}},
        ReadOnlyCase{"OnlyWritableSegments",
                     With(Library(0, 0),
                          [](app::LoadedObject& o) {
                              o.loads = {{0x0, 0x20000, true}};
                          }),
                     {}},
        ReadOnlyCase{"AddressWrapsAround",
                     With(Library(0, 0),
                          [](app::LoadedObject& o) {
                              o.loads = {{UINTPTR_MAX - kBias - 0x1000, 0x5000, false}};
                          }),
                     {}}),
    [](const ::testing::TestParamInfo<ReadOnlyCase>& info) { return std::string(info.param.name); });

// A checksum of the ranges, read page by page (which makes each page resident). Their constants
// include those of this program, which the address sanitizer fences with poisoned bytes: these
// reads are not its business.
__attribute__((no_sanitize("address"))) std::uint64_t Checksum(const std::vector<app::PageRange>& ranges) {
    std::uint64_t sum = 1469598103934665603ULL;
    for (const app::PageRange& range : ranges) {
        for (auto* at = reinterpret_cast<const std::uint64_t*>(range.begin);
             at < reinterpret_cast<const std::uint64_t*>(range.end); ++at) {
            sum = (sum ^ *at) * 1099511628211ULL;
        }
    }
    return sum;
}

std::size_t ResidentPages(int pagemap, const std::vector<app::PageRange>& ranges) {
    const auto page = static_cast<std::uintptr_t>(getpagesize());
    std::size_t resident = 0;
    for (const app::PageRange& range : ranges) {
        for (std::uintptr_t at = range.begin; at < range.end; at += page) {
            resident += Resident(pagemap, at) ? 1 : 0;
        }
    }
    return resident;
}

std::size_t Bytes(const std::vector<app::PageRange>& ranges) {
    std::size_t total = 0;
    for (const app::PageRange& range : ranges) {
        total += range.end - range.begin;
    }
    return total;
}

// Exit codes of the children below.
const char* const kReadOnlyFailures[] = {
    "",
    "pagemap could not be opened, or no read-only page is loaded",
    "the pages read were not resident, so a release could not be seen",
    "the bytes released are not those of the read-only segments",
    "the released pages stayed resident",
    "a released page reads differently",
    "a process that is not pid 1 released its pages when it forked",
    "a second fork of pid 1 released its pages again",
    "the fork failed",
    "the child ended badly",
};

// Once the pages are released, the process runs on: the few pages that takes come back, the
// rest stay released.
bool MostlyReleased(int pagemap, const std::vector<app::PageRange>& ranges) {
    return ResidentPages(pagemap, ranges) * 20 < Bytes(ranges) / static_cast<std::size_t>(getpagesize());
}

bool AllResident(int pagemap, const std::vector<app::PageRange>& ranges) {
    return ResidentPages(pagemap, ranges) == Bytes(ranges) / static_cast<std::size_t>(getpagesize());
}

// Forks a child that ends at once, and waits for it.
bool ForkAndReap() {
    const pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        _exit(0);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// This process's read-only pages, each read once (so resident) before anything is released.
struct ReadOnlyPagesRead {
    int pagemap = -1;
    std::vector<app::PageRange> ranges;
    std::uint64_t before = 0;
};

// 0, or the exit code of what went wrong.
int ReadThem(ReadOnlyPagesRead& read) {
    read.pagemap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    read.ranges = app::ReadOnlyPages();
    if (read.pagemap < 0 || read.ranges.empty()) {
        return 1;
    }
    read.before = Checksum(read.ranges);
    return AllResident(read.pagemap, read.ranges) ? 0 : 2;
}

int ReleaseReadOnlyInThisProcess() {
    ReadOnlyPagesRead read;
    if (const int failed = ReadThem(read)) {
        return failed;
    }
    if (app::ReleaseReadOnlyPages() != Bytes(read.ranges)) {
        return 3;
    }
    if (!MostlyReleased(read.pagemap, read.ranges)) {
        return 4;
    }
    return Checksum(read.ranges) == read.before ? 0 : 5;
}

TEST(ReadOnlyPages, ReleasedPagesAreNoLongerResidentAndReadTheSame) {
    const int code = InChild(ReleaseReadOnlyInThisProcess);
    ASSERT_GE(code, 0) << "the child did not end by itself";
    ASSERT_LT(code, static_cast<int>(std::size(kReadOnlyFailures)));
    EXPECT_EQ(code, 0) << kReadOnlyFailures[code];
}

// The browser's zygote, in its sandbox: pid 1 of a pid namespace of its own, which forks once and
// then only waits. Here a process that is not pid 1 forks first, then pid 1 twice.
int InitForks() {
    ReadOnlyPagesRead read;
    if (const int failed = ReadThem(read)) {
        return failed;
    }
    if (!ForkAndReap()) {
        return 8;
    }
    if (app::ReleasedWhenInitForked() != (getpid() == 1 ? Bytes(read.ranges) : 0)) {
        return getpid() == 1 ? 3 : 6;
    }
    if (getpid() != 1) {
        return AllResident(read.pagemap, read.ranges) ? 0 : 6;
    }
    if (!MostlyReleased(read.pagemap, read.ranges)) {
        return 4;
    }
    if (Checksum(read.ranges) != read.before) {
        return 5;
    }
    // Read again, so resident again: a second fork leaves them.
    if (!ForkAndReap()) {
        return 8;
    }
    return AllResident(read.pagemap, read.ranges) && app::ReleasedWhenInitForked() == Bytes(read.ranges) ? 0 : 7;
}

int InitForksInThisProcess() {
    app::ReleaseReadOnlyPagesWhenInitForks();
    return InitForks();
}

TEST(ReadOnlyPages, ReleasedByInitAtItsFirstForkOnlyAndOnlyThere) {
    // Not pid 1: its fork releases nothing.
    const int plainCode = InChild(InitForksInThisProcess);
    ASSERT_GE(plainCode, 0) << "the child did not end by itself";
    ASSERT_LT(plainCode, static_cast<int>(std::size(kReadOnlyFailures)));
    EXPECT_EQ(plainCode, 0) << "not pid 1: " << kReadOnlyFailures[plainCode];

    // pid 1 of a new pid namespace, in a user namespace of its own so that no privilege is needed;
    // in a chroot, where no user namespace can be made, root makes the pid namespace alone. 10
    // when the system allows neither.
    const int initCode = InChild([] {
        if (unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0 && unshare(CLONE_NEWPID) != 0) {
            return 10;
        }
        const int code = InChild(InitForksInThisProcess);
        return code < 0 ? 9 : code;
    });
    if (initCode == 10) {
        GTEST_SKIP() << "this system allows no new pid namespace for this process";
    }
    ASSERT_GE(initCode, 0) << "the child did not end by itself";
    ASSERT_LT(initCode, static_cast<int>(std::size(kReadOnlyFailures)));
    EXPECT_EQ(initCode, 0) << "pid 1: " << kReadOnlyFailures[initCode];
}

} // namespace
