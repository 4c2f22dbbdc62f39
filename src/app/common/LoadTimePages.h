#pragma once

// Pages of the loaded libraries that only their loading needed.
//
// The dynamic linker reads a library's relocation table (.rela.dyn) once, while it loads it, and
// never again; yet the table stays mapped and resident for the life of the process. In the browser
// engine's library it is over 10 MB of every process that loads it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace app {

// What ReleasableRange needs of one loaded object.
struct LoadedObject {
    // Where it was loaded (the dynamic linker's load bias).
    std::uintptr_t bias = 0;
    struct Segment {
        std::uintptr_t address = 0; // unbiased, as in the file
        std::size_t size = 0;       // the part read from the file
        bool writable = false;
    };
    // Its PT_LOAD segments, and its PT_GNU_RELRO one (writable while it was relocated) if any.
    std::vector<Segment> loads;
    std::optional<Segment> relro;
    // From its dynamic section: the table's address (as the dynamic linker left it, biased or
    // not), its size, and whether the object patched its own read-only pages (text relocations).
    std::uintptr_t table = 0;
    std::size_t tableSize = 0;
    bool textRelocations = false;
    // The kernel's own object (the vDSO), mapped from no file.
    bool fromKernel = false;
};

struct PageRange {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    bool operator==(const PageRange&) const = default;
};

// The whole pages inside the object's relocation table, when they can be released without
// changing a byte the process reads: the table lies in one read-only segment, which the object
// never wrote to (no text relocations, outside the part made read-only after relocation), so its
// pages are clean copies of the file and are read from it again if anything touches them.
// Empty (begin == end) otherwise.
PageRange ReleasableRange(const LoadedObject& object, std::size_t pageSize);

// Those pages, for every object loaded in this process now.
std::vector<PageRange> LoadTimePages();

// Releases them (madvise MADV_DONTNEED): the memory reads the same, it is only no longer
// resident. Returns the bytes released.
std::size_t ReleaseLoadTimePages();

// The whole pages of every read-only segment of the object (code, constants, its tables), when
// they are clean copies of the file for the same reasons as above: the object never patched them
// and they lie outside the part made read-only after relocation. None for the kernel's object.
std::vector<PageRange> ReadOnlyRanges(const LoadedObject& object, std::size_t pageSize);

// Those pages, for every object loaded in this process now.
std::vector<PageRange> ReadOnlyPages();

// Releases them: whatever the process runs or reads next is read from the file again. Worth it
// only in a process that runs next to nothing from then on. Returns the bytes released.
std::size_t ReleaseReadOnlyPages();

// For a process that is the init process of its own pid namespace and is about to fork the
// process that does the work, then only wait for it (the browser's zygote, in its sandbox): at
// that fork, the parent releases its read-only pages, once. What it touched while setting up
// stays resident in the child, which shares it; the parent would keep it resident a second time
// for nothing. Nothing happens in a process that is not pid 1, nor at later forks.
void ReleaseReadOnlyPagesWhenInitForks();

// What the parent released at that fork, 0 before.
std::size_t ReleasedWhenInitForked();

} // namespace app
