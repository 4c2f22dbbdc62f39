#pragma once

// CSV files for spreadsheet programs: UTF-8 with a byte-order mark (so that they read the Chinese),
// fields quoted as RFC 4180 says, lines ended by CR LF, one header row.
//
// Texts come from the platform, so a text that a spreadsheet would take for a formula (one
// starting with = + - @ TAB or CR) is written with a leading ' and quoted: the spreadsheet shows
// it as text and runs nothing. Importers set to split on ; or TAB (or reading without quotes)
// start a cell after each , ; TAB CR or LF inside a field, so such a field is quoted, and a part
// after one of them that starts like a formula gets its ' too (shown as it is where the field
// stays whole). A number column keeps a plain number (digits, an optional leading minus and
// decimal part) as it is; anything else in it is written as text.

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace history {

enum class CsvKind { kText, kNumber };

// One field: a formula-like start, at the field's start or after a , ; TAB CR or LF in it, gets a
// '; quoted when it holds one of , ; TAB CR LF or a double quote or was given a ', with its quotes
// doubled.
std::string CsvField(std::string_view utf8, CsvKind kind = CsvKind::kText);

class CsvWriter {
public:
    // Writes the byte-order mark and the header row. Fields are the program's GBK texts; kinds
    // name the number columns (columns beyond it are text).
    CsvWriter(std::ostream& out, const std::vector<std::string>& header, std::vector<CsvKind> kinds = {});

    void Row(const std::vector<std::string>& fields);
    // False once a write to the stream has failed.
    bool Good() const { return static_cast<bool>(out_); }

private:
    std::ostream& out_;
    std::vector<CsvKind> kinds_;
};

} // namespace history
