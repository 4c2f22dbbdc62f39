#include "history/Csv.h"

#include <utility>

#include "text/Encoding.h"

namespace history {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// -?digits(.digits)?
bool IsPlainNumber(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') {
        ++i;
    }
    const std::size_t whole = i;
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
    }
    if (i == whole) {
        return false;
    }
    if (i < text.size() && text[i] == '.') {
        const std::size_t fraction = ++i;
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
        }
        if (i == fraction) {
            return false;
        }
    }
    return i == text.size();
}

// A spreadsheet reads a cell starting with one of these as a formula (TAB and CR: some strip them
// first).
bool StartsFormula(char c) {
    return std::string_view("=+-@\t\r").find(c) != std::string_view::npos;
}

// Where some importer starts a new cell: the comma, and the semicolon and TAB that importers set
// for other locales split on, and line breaks.
bool SplitsCells(char c) {
    return std::string_view(",;\t\r\n").find(c) != std::string_view::npos;
}

} // namespace

std::string CsvField(std::string_view utf8, CsvKind kind) {
    if (kind == CsvKind::kNumber && IsPlainNumber(utf8)) {
        return std::string(utf8);
    }
    std::string body;
    body.reserve(utf8.size() + 2);
    bool quoted = false;
    bool cellStart = true;
    for (const char c : utf8) {
        // An importer that splits the field there starts a cell with what follows: it is guarded
        // as the field's own start is.
        if (cellStart && StartsFormula(c)) {
            body += '\'';
            quoted = true;
        }
        if (c == '"') {
            body += '"';
            quoted = true;
        }
        body += c;
        cellStart = SplitsCells(c);
        quoted = quoted || cellStart;
    }
    return quoted ? "\"" + body + "\"" : body;
}

CsvWriter::CsvWriter(std::ostream& out, const std::vector<std::string>& header, std::vector<CsvKind> kinds)
    : out_(out), kinds_(std::move(kinds)) {
    out_ << "\xEF\xBB\xBF";
    Row(header);
}

void CsvWriter::Row(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            line += ',';
        }
        const CsvKind kind = i < kinds_.size() ? kinds_[i] : CsvKind::kText;
        line += CsvField(text::GbkToUtf8(fields[i]), kind);
    }
    line += "\r\n";
    out_.write(line.data(), static_cast<std::streamsize>(line.size()));
}

} // namespace history
