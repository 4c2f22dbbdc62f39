/*
 * Makes SQLite writes fail with SQLITE_FULL on demand by wrapping the process's default VFS.
 * Install registers, once per process, a copy of the default VFS whose xOpen puts the real file
 * handle after a small header in the same allocation, and hands SQLite a method table that
 * forwards each call to that real handle. Only Write looks at the process-wide Full flag, refusing
 * and counting writes while it is set. The flag and counter are shared by all instances, so the
 * first instance destroyed or freed lets writes through for every other.
 */
#pragma once

// A full disk for SQLite files, without a small file system: while a FullDisk lives, every write
// SQLite makes through files opened from its construction on fails with SQLITE_FULL, as on a disk
// with no space left; Free() gives the space back. Reads, locks and the shared memory work as
// usual. The shim stays the process's default file layer (passing writes through) once installed.

#include <sqlite3.h>

#include <atomic>
#include <cstddef>

namespace testing_support {

class FullDisk {
public:
    // Install runs before the flag is set, so the wrapping VFS is already the default when the
    // test opens its database; a connection opened earlier keeps the VFS it was opened with.
    FullDisk() {
        Install();
        Full() = true;
    }
    ~FullDisk() { Full() = false; }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    void Free() { Full() = false; }
    void Fill() { Full() = true; }
    // Writes refused so far, by any FullDisk.
    static int Refused() { return RefusedCount().load(); }

private:
    // The sqlite3_file SQLite sees comes first, so a sqlite3_file* can be cast to File*; real
    // points into the same block, kHead bytes in, where the wrapped VFS keeps its own handle.
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
    };

    static std::atomic<bool>& Full() {
        static std::atomic<bool> full{false};
        return full;
    }
    static std::atomic<int>& RefusedCount() {
        static std::atomic<int> count{0};
        return count;
    }
    static sqlite3_vfs*& Real() {
        static sqlite3_vfs* real = nullptr;
        return real;
    }
    static sqlite3_file* Of(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

    // sizeof(File) rounded up to a multiple of 16 so the real handle starts aligned; a 24-byte
    // File, for example, gives (24+15)/16*16 = 32.
    static constexpr std::size_t kHead = (sizeof(File) + 15) / 16 * 16;

    static int Close(sqlite3_file* f) { return Of(f)->pMethods->xClose(Of(f)); }
    static int Read(sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
        return Of(f)->pMethods->xRead(Of(f), p, n, at);
    }
    // A refused write never reaches the real file, so the file stays as it was and SQLite sees the
    // error a full disk would give.
    static int Write(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
        if (Full()) {
            ++RefusedCount();
            return SQLITE_FULL;
        }
        return Of(f)->pMethods->xWrite(Of(f), p, n, at);
    }
    static int Truncate(sqlite3_file* f, sqlite3_int64 size) { return Of(f)->pMethods->xTruncate(Of(f), size); }
    static int Sync(sqlite3_file* f, int flags) { return Of(f)->pMethods->xSync(Of(f), flags); }
    static int FileSize(sqlite3_file* f, sqlite3_int64* size) { return Of(f)->pMethods->xFileSize(Of(f), size); }
    static int Lock(sqlite3_file* f, int level) { return Of(f)->pMethods->xLock(Of(f), level); }
    static int Unlock(sqlite3_file* f, int level) { return Of(f)->pMethods->xUnlock(Of(f), level); }
    static int CheckReservedLock(sqlite3_file* f, int* out) { return Of(f)->pMethods->xCheckReservedLock(Of(f), out); }
    static int FileControl(sqlite3_file* f, int op, void* arg) { return Of(f)->pMethods->xFileControl(Of(f), op, arg); }
    static int SectorSize(sqlite3_file* f) { return Of(f)->pMethods->xSectorSize(Of(f)); }
    static int DeviceCharacteristics(sqlite3_file* f) { return Of(f)->pMethods->xDeviceCharacteristics(Of(f)); }
    static int ShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
        return Of(f)->pMethods->xShmMap(Of(f), page, size, extend, out);
    }
    static int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
        return Of(f)->pMethods->xShmLock(Of(f), offset, n, flags);
    }
    static void ShmBarrier(sqlite3_file* f) { Of(f)->pMethods->xShmBarrier(Of(f)); }
    static int ShmUnmap(sqlite3_file* f, int deleteFlag) { return Of(f)->pMethods->xShmUnmap(Of(f), deleteFlag); }
    static int Fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
        return Of(f)->pMethods->xFetch(Of(f), at, n, out);
    }
    static int Unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) { return Of(f)->pMethods->xUnfetch(Of(f), at, p); }

    // Version 3 tells SQLite the shared-memory and memory-map entries exist; each one only
    // forwards to the wrapped handle's own table.
    static const sqlite3_io_methods* Methods() {
        static const sqlite3_io_methods methods = {
            3,
            &Close,
            &Read,
            &Write,
            &Truncate,
            &Sync,
            &FileSize,
            &Lock,
            &Unlock,
            &CheckReservedLock,
            &FileControl,
            &SectorSize,
            &DeviceCharacteristics,
            &ShmMap,
            &ShmLock,
            &ShmBarrier,
            &ShmUnmap,
            &Fetch,
            &Unfetch,
        };
        return &methods;
    }

    static int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
        auto* shim = reinterpret_cast<File*>(file);
        shim->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kHead);
        // pMethods stays null until the real open has set its own methods: SQLite calls xClose on
        // a handle whose pMethods is set even when xOpen failed, so a failed open must leave it
        // null.
        shim->base.pMethods = nullptr;
        const int rc = Real()->xOpen(Real(), name, shim->real, flags, outFlags);
        if (shim->real->pMethods != nullptr) {
            shim->base.pMethods = Methods();
        }
        return rc;
    }

    static void Install() {
        // Runs once per process: it copies the whole default VFS and changes only the handle size,
        // the name and xOpen.
        static sqlite3_vfs vfs = [] {
            sqlite3_initialize();
            // Read before registration, so Real stays the VFS that was the default before this
            // one.
            Real() = sqlite3_vfs_find(nullptr);
            sqlite3_vfs v = *Real();
            v.szOsFile = static_cast<int>(kHead) + Real()->szOsFile;
            v.zName = "quorvane-full-disk";
            v.xOpen = &Open;
            return v;
        }();
        // makeDflt 1 makes every later open that names no VFS go through Open; the result is not
        // checked.
        static const bool registered = sqlite3_vfs_register(&vfs, 1) == SQLITE_OK;
        (void)registered;
    }
};

} // namespace testing_support
