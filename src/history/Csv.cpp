#include "history/Csv.h"

#include "text/Encoding.h"

namespace history {

std::string CsvField(std::string_view utf8) {
    if (utf8.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(utf8);
    }
    std::string out = "\"";
    for (const char c : utf8) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    return out + "\"";
}

CsvWriter::CsvWriter(std::ostream& out, const std::vector<std::string>& header) : out_(out) {
    out_ << "\xEF\xBB\xBF";
    Row(header);
}

void CsvWriter::Row(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            line += ',';
        }
        line += CsvField(text::GbkToUtf8(fields[i]));
    }
    line += "\r\n";
    out_.write(line.data(), static_cast<std::streamsize>(line.size()));
}

} // namespace history
