#pragma once

// What the store's files share to write their statements: texts on their way into and out of the
// file, and a name of the schema as a string to build SQL from.

#include <string>
#include <string_view>

namespace history {

class Connection;

// GBK in the program, UTF-8 in the file.
std::string ToDb(std::string_view gbk);
std::string FromDb(std::string_view utf8);

std::string S(const char* name);

// A statement of the writes that run for every page or row, kept prepared.
bool RunKept(Connection& db, const std::string& sql);

} // namespace history
