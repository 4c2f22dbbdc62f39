// The relocation tables that the login process and the program release once their libraries are
// loaded: only whole pages of a table that lies in a read-only segment the object never wrote to;
// released, they are no longer resident and read exactly as before.

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/common/LoadTimePages.h"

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

TEST(LoadTimePages, ReleasedTablesAreNoLongerResidentAndReadTheSame) {
    // In a child of its own: no other thread touches the pages between the release and the check,
    // and this process keeps its pages.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        _exit(ReleaseInThisProcess());
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended with status " << status;
    const int code = WEXITSTATUS(status);
    ASSERT_LT(code, static_cast<int>(std::size(kChildFailures)));
    EXPECT_EQ(code, 0) << kChildFailures[code];
}

} // namespace
