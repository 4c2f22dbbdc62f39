#pragma once

// One RAII holder per SQLite connection and per prepared statement. Errors are kept on the
// connection (code and text) for the caller to turn into a result; nothing throws.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace history {

class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens an existing file read-write (never creates it, never through a symbolic link).
    bool Open(const std::string& path);
    // Opens an existing file read-only. With `immutable` SQLite takes the file as fixed: no lock,
    // no -wal or -shm made; right only while no journal holds writes the file lacks.
    bool OpenToRead(const std::string& path, bool immutable);
    void Close();
    bool IsOpen() const { return db_ != nullptr; }
    sqlite3* Handle() const { return db_; }

    bool Exec(const std::string& sql);
    // The first column of the first row as an integer or a text.
    bool QueryInt(const std::string& sql, int& value);
    bool QueryText(const std::string& sql, std::string& value);

    // The primary result code of the last failure (SQLITE_CORRUPT, SQLITE_NOTADB, ...), 0 when none.
    int ErrorCode() const { return errorCode_; }
    const std::string& ErrorMessage() const { return errorMessage_; }
    void KeepError(int code, std::string message);
    void KeepLastError();
    bool Damaged() const;

    // The statement of that text, prepared once and kept until Close; null on failure.
    sqlite3_stmt* Prepared(const std::string& sql);

private:
    bool OpenWith(const std::string& name, int flags);

    sqlite3* db_ = nullptr;
    // A statement run for every recorded row is parsed once, not per row.
    std::unordered_map<std::string, sqlite3_stmt*> prepared_;
    int errorCode_ = 0;
    std::string errorMessage_;
};

class Statement {
public:
    // `kept`: the connection's prepared statement of that text, reset and cleared at the end
    // instead of finalized.
    Statement(Connection& db, const std::string& sql, bool kept = false);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ok() const { return stmt_ != nullptr; }
    // 1-based parameter index.
    void Bind(int index, std::int64_t value);
    void Bind(int index, std::string_view text);
    void BindNull(int index);
    // True while a row is there; false at the end or on failure (then Failed() tells which).
    bool Step();
    bool Failed() const { return failed_; }
    // Runs a statement without rows to its end and resets it for new bindings.
    bool Run();
    void Reset();

    std::int64_t Int(int column) const;
    std::string Text(int column) const;
    bool IsNull(int column) const;

private:
    Connection& db_;
    sqlite3_stmt* stmt_ = nullptr;
    bool kept_ = false;
    bool failed_ = false;
};

} // namespace history
