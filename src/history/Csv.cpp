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

bool LooksLikeFormula(std::string_view text) {
    return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

} // namespace

std::string CsvField(std::string_view utf8, CsvKind kind) {
    if (kind == CsvKind::kNumber && IsPlainNumber(utf8)) {
        return std::string(utf8);
    }
    const bool formula = LooksLikeFormula(utf8);
    if (!formula && utf8.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(utf8);
    }
    std::string out = formula ? "\"'" : "\"";
    for (const char c : utf8) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    return out + "\"";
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
