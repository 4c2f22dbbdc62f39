#include "app/common/LoadTimePages.h"

#include <atomic>
#include <elf.h>
#include <link.h>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

namespace app {

namespace {

bool Inside(std::uintptr_t begin, std::uintptr_t end, std::uintptr_t bias, const LoadedObject::Segment& segment) {
    const std::uintptr_t from = bias + segment.address;
    return begin >= from && end >= begin && end <= from + segment.size;
}

// Whether the object's segments hold [begin, end) in one read-only segment.
bool InReadOnlySegment(const LoadedObject& object, std::uintptr_t begin, std::uintptr_t end) {
    for (const LoadedObject::Segment& segment : object.loads) {
        if (Inside(begin, end, object.bias, segment)) {
            return !segment.writable;
        }
    }
    return false;
}

LoadedObject Describe(const dl_phdr_info& info) {
    LoadedObject object;
    object.bias = info.dlpi_addr;
    const ElfW(Dyn)* dynamic = nullptr;
    // The vDSO's headers are where the kernel says it mapped it.
    const std::uintptr_t vdso = getauxval(AT_SYSINFO_EHDR);
    for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info.dlpi_phdr[i];
        const LoadedObject::Segment segment{header.p_vaddr, header.p_filesz, (header.p_flags & PF_W) != 0};
        if (header.p_type == PT_LOAD) {
            object.fromKernel =
                object.fromKernel || (vdso != 0 && header.p_offset == 0 && info.dlpi_addr + header.p_vaddr == vdso);
            object.loads.push_back(segment);
        } else if (header.p_type == PT_GNU_RELRO) {
            object.relro = segment;
        } else if (header.p_type == PT_DYNAMIC) {
            dynamic = reinterpret_cast<const ElfW(Dyn)*>(info.dlpi_addr + header.p_vaddr);
        }
    }
    if (dynamic == nullptr) {
        return object;
    }
    // x86-64 and most others relocate with addends (RELA); the others without (REL).
    std::uintptr_t rela = 0;
    std::uintptr_t rel = 0;
    std::size_t relaSize = 0;
    std::size_t relSize = 0;
    for (const ElfW(Dyn)* entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
        switch (entry->d_tag) {
        case DT_RELA:
            rela = entry->d_un.d_ptr;
            break;
        case DT_RELASZ:
            relaSize = entry->d_un.d_val;
            break;
        case DT_REL:
            rel = entry->d_un.d_ptr;
            break;
        case DT_RELSZ:
            relSize = entry->d_un.d_val;
            break;
        case DT_TEXTREL:
            object.textRelocations = true;
            break;
        case DT_FLAGS:
            object.textRelocations = object.textRelocations || (entry->d_un.d_val & DF_TEXTREL) != 0;
            break;
        default:
            break;
        }
    }
    object.table = rela != 0 ? rela : rel;
    object.tableSize = rela != 0 ? relaSize : relSize;
    return object;
}

// The ranges `Ranges` finds in each loaded object, collected into a vector. Called from C: no
// exception leaves it. Out of memory, the walk stops and what was found so far is released.
template <std::vector<PageRange> (*Ranges)(const LoadedObject&, std::size_t)>
int Collect(dl_phdr_info* info, std::size_t /*size*/, void* ranges) noexcept {
    static const auto pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    try {
        for (const PageRange& range : Ranges(Describe(*info), pageSize)) {
            static_cast<std::vector<PageRange>*>(ranges)->push_back(range);
        }
        return 0;
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

std::vector<PageRange> TableRanges(const LoadedObject& object, std::size_t pageSize) {
    const PageRange range = ReleasableRange(object, pageSize);
    return range.end > range.begin ? std::vector<PageRange>{range} : std::vector<PageRange>{};
}

// Whether [begin, end) overlaps the part of the object made read-only after relocation.
bool OverlapsRelro(const LoadedObject& object, std::uintptr_t begin, std::uintptr_t end) {
    if (!object.relro) {
        return false;
    }
    const std::uintptr_t relroBegin = object.bias + object.relro->address;
    return begin < relroBegin + object.relro->size && relroBegin < end;
}

std::size_t Release(const std::vector<PageRange>& ranges) {
    std::size_t released = 0;
    for (const PageRange& range : ranges) {
        if (madvise(reinterpret_cast<void*>(range.begin), range.end - range.begin, MADV_DONTNEED) == 0) {
            released += range.end - range.begin;
        }
    }
    return released;
}

std::atomic<bool> initReleased{false};
std::atomic<std::size_t> releasedByInit{0};

// Runs in the parent after every fork of this process (called from C); acts in pid 1, once.
void ReleaseInInitParent() noexcept {
    if (getpid() != 1 || initReleased.exchange(true)) {
        return;
    }
    try {
        releasedByInit = ReleaseReadOnlyPages();
    } catch (const std::bad_alloc&) {
        // Nothing released: the process keeps its pages, as it would without this.
    }
}

} // namespace

PageRange ReleasableRange(const LoadedObject& object, std::size_t pageSize) {
    if (object.table == 0 || object.tableSize == 0 || object.textRelocations || pageSize == 0) {
        return {};
    }
    // The dynamic linker may have biased the address in the dynamic section already (glibc does
    // where that section is writable) or not: the one inside the object's segments is the table.
    std::uintptr_t begin = 0;
    for (const std::uintptr_t candidate : {object.table, object.bias + object.table}) {
        if (candidate >= object.table && InReadOnlySegment(object, candidate, candidate + object.tableSize)) {
            begin = candidate;
            break;
        }
    }
    if (begin == 0) {
        return {};
    }
    const std::uintptr_t end = begin + object.tableSize;
    if (OverlapsRelro(object, begin, end)) {
        return {};
    }
    const std::uintptr_t first = (begin + pageSize - 1) / pageSize * pageSize;
    const std::uintptr_t last = end / pageSize * pageSize;
    if (last <= first) {
        return {};
    }
    return {first, last};
}

std::vector<PageRange> LoadTimePages() {
    std::vector<PageRange> ranges;
    dl_iterate_phdr(Collect<TableRanges>, &ranges);
    return ranges;
}

std::size_t ReleaseLoadTimePages() {
    return Release(LoadTimePages());
}

std::vector<PageRange> ReadOnlyRanges(const LoadedObject& object, std::size_t pageSize) {
    std::vector<PageRange> ranges;
    if (object.textRelocations || object.fromKernel || pageSize == 0) {
        return ranges;
    }
    for (const LoadedObject::Segment& segment : object.loads) {
        const std::uintptr_t begin = object.bias + segment.address;
        const std::uintptr_t end = begin + segment.size;
        if (segment.writable || end <= begin || begin < object.bias || OverlapsRelro(object, begin, end)) {
            continue;
        }
        const std::uintptr_t first = (begin + pageSize - 1) / pageSize * pageSize;
        const std::uintptr_t last = end / pageSize * pageSize;
        if (first >= begin && last > first) {
            ranges.push_back({first, last});
        }
    }
    return ranges;
}

std::vector<PageRange> ReadOnlyPages() {
    std::vector<PageRange> ranges;
    dl_iterate_phdr(Collect<ReadOnlyRanges>, &ranges);
    return ranges;
}

std::size_t ReleaseReadOnlyPages() {
    return Release(ReadOnlyPages());
}

void ReleaseReadOnlyPagesWhenInitForks() {
    static std::once_flag registered;
    std::call_once(registered, [] { pthread_atfork(nullptr, ReleaseInInitParent, nullptr); });
}

std::size_t ReleasedWhenInitForked() {
    return releasedByInit;
}

} // namespace app
