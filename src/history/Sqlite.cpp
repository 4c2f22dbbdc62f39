/*
 * Wraps the SQLite C interface for the history file. A Connection owns one handle, a cache of
 * persistent prepared statements keyed by their SQL text, and the code and text of the last
 * failure, which callers read back; nothing here throws. A Statement either prepares its own
 * statement and finalizes it at the end, or borrows the cached one and only resets and clears it.
 * Opening closes any earlier handle first.
 */
#include "history/Sqlite.h"

#include <sqlite3.h>

#include <utility>

namespace history {

Connection::~Connection() {
    Close();
}

namespace {

// The path as a "file:" URI, so that query parameters can follow it.
std::string FileUri(const std::string& path) {
    // Every byte except letters, digits, '/', '-', '.', '_' and '~' is written as %XX in
    // upper-case hex, so a '?' or '#' in the path cannot start the query; for example "a b?"
    // becomes "file:a%20b%3F".
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 0xf];
        }
    }
    return uri;
}

} // namespace

bool Connection::OpenToRead(const std::string& path, bool immutable) {
    return OpenWith(FileUri(path) + (immutable ? "?mode=ro&immutable=1" : "?mode=ro"),
                    SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
}

bool Connection::Open(const std::string& path) {
    return OpenWith(path, SQLITE_OPEN_READWRITE);
}

bool Connection::OpenWith(const std::string& name, int flags) {
    Close();
    sqlite3* db = nullptr;
    // Neither opening path passes SQLITE_OPEN_CREATE, so a missing file fails. NOFOLLOW refuses a
    // symbolic link, and FULLMUTEX lets threads share the handle.
    const int rc = sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) {
        // The & 0xff keeps the primary code of an extended one. SQLite may hand back a handle even
        // when opening fails; its message is used, and it is then closed.
        KeepError(rc & 0xff, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        return false;
    }
    db_ = db;
    sqlite3_extended_result_codes(db_, 0);
    return true;
}

void Connection::Close() {
    // Cached statements belong to this handle, so they are finalized before it closes, and the
    // cache is emptied for a later open.
    for (auto& [sql, stmt] : prepared_) {
        sqlite3_finalize(stmt);
    }
    prepared_.clear();
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

void Connection::KeepError(int code, std::string message) {
    errorCode_ = code;
    errorMessage_ = std::move(message);
}

void Connection::KeepLastError() {
    if (db_) {
        KeepError(sqlite3_errcode(db_) & 0xff, sqlite3_errmsg(db_));
    }
}

bool Connection::Damaged() const {
    // Reads the kept code, so it reflects the last failure that was kept, whichever call made it.
    return errorCode_ == SQLITE_CORRUPT || errorCode_ == SQLITE_NOTADB;
}

sqlite3_stmt* Connection::Prepared(const std::string& sql) {
    if (!db_) {
        KeepError(SQLITE_MISUSE, "not open");
        return nullptr;
    }
    // The cache is keyed by exact text, so two live kept Statements of the same text share one
    // handle.
    if (const auto found = prepared_.find(sql); found != prepared_.end()) {
        return found->second;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
        SQLITE_OK) {
        KeepLastError();
        sqlite3_finalize(stmt);
        return nullptr;
    }
    prepared_.emplace(sql, stmt);
    return stmt;
}

bool Connection::Exec(const std::string& sql) {
    if (!db_) {
        KeepError(SQLITE_MISUSE, "not open");
        return false;
    }
    // sqlite3_exec runs each statement of the text in turn and stops at the first one that fails.
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        KeepLastError();
        return false;
    }
    return true;
}

bool Connection::QueryInt(const std::string& sql, int& value) {
    Statement st(*this, sql);
    // A failed Step has already kept its error, and so has a failed preparation, since Step then
    // fails on the null statement. Only an empty result is kept here, as "no row".
    if (!st.Step()) {
        if (!st.Failed()) {
            KeepError(SQLITE_ERROR, "no row");
        }
        return false;
    }
    value = static_cast<int>(st.Int(0));
    return true;
}

bool Connection::QueryText(const std::string& sql, std::string& value) {
    Statement st(*this, sql);
    if (!st.Step()) {
        if (!st.Failed()) {
            KeepError(SQLITE_ERROR, "no row");
        }
        return false;
    }
    value = st.Text(0);
    return true;
}

Statement::Statement(Connection& db, const std::string& sql, bool kept) : db_(db), kept_(kept) {
    if (!db.Handle()) {
        db.KeepError(SQLITE_MISUSE, "not open");
        failed_ = true;
        return;
    }
    if (kept) {
        stmt_ = db.Prepared(sql);
        failed_ = stmt_ == nullptr;
        return;
    }
    if (sqlite3_prepare_v2(db.Handle(), sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
        db.KeepLastError();
        stmt_ = nullptr;
        failed_ = true;
    }
}

Statement::~Statement() {
    // A borrowed statement stays in the cache until Close. Resetting and clearing it here hands
    // the next user a fresh one.
    if (kept_) {
        if (stmt_) {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
        return;
    }
    sqlite3_finalize(stmt_);
}

void Statement::Bind(int index, std::int64_t value) {
    if (stmt_) {
        sqlite3_bind_int64(stmt_, index, value);
    }
}

void Statement::Bind(int index, std::string_view text) {
    if (stmt_) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive the call.
        sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
}

void Statement::BindNull(int index) {
    if (stmt_) {
        sqlite3_bind_null(stmt_, index);
    }
}

bool Statement::Step() {
    if (!stmt_) {
        failed_ = true;
        return false;
    }
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc != SQLITE_DONE) {
        db_.KeepLastError();
        failed_ = true;
    }
    return false;
}

bool Statement::Run() {
    const bool row = Step();
    // Run returns false, with no error kept, when the statement yields a row.
    const bool ok = !failed_ && !row;
    Reset();
    return ok;
}

void Statement::Reset() {
    if (stmt_) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    // Clears an earlier failure, except when there is no statement to run.
    failed_ = stmt_ == nullptr;
}

std::int64_t Statement::Int(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

std::string Statement::Text(int column) const {
    const auto* p = sqlite3_column_text(stmt_, column);
    // The byte count keeps any NUL bytes in the text. A NULL column gives an empty string, which
    // IsNull tells apart.
    return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(stmt_, column)) : std::string();
}

bool Statement::IsNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

} // namespace history
