#include "history/DbText.h"

#include "history/Sqlite.h"
#include "text/Encoding.h"

namespace history {

namespace {

// Ids, prices and addresses are plain ASCII, the same bytes in GBK and UTF-8: they skip the
// converter, which costs more to set up than the rest of a row's write. A NUL goes through the
// converter, which ends the text there.
bool Ascii(std::string_view text) {
    for (const char c : text) {
        if (c == '\0' || static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string ToDb(std::string_view gbk) {
    return Ascii(gbk) ? std::string(gbk) : text::GbkToUtf8(gbk);
}
std::string FromDb(std::string_view utf8) {
    return Ascii(utf8) ? std::string(utf8) : text::Utf8ToGbk(utf8);
}

std::string S(const char* name) {
    return name;
}

bool RunKept(Connection& db, const std::string& sql) {
    Statement st(db, sql, true);
    return st.Run();
}

} // namespace history
