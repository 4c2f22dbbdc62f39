#pragma once

// CSV files for spreadsheet programs: UTF-8 with a byte-order mark (so that they read the Chinese),
// fields quoted as RFC 4180 says, lines ended by CR LF, one header row.

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace history {

// One field: quoted when it holds a comma, a double quote, CR or LF, with its quotes doubled.
std::string CsvField(std::string_view utf8);

class CsvWriter {
public:
    // Writes the byte-order mark and the header row. Fields are the program's GBK texts.
    CsvWriter(std::ostream& out, const std::vector<std::string>& header);

    void Row(const std::vector<std::string>& fields);
    // False once a write to the stream has failed.
    bool Good() const { return static_cast<bool>(out_); }

private:
    std::ostream& out_;
};

} // namespace history
