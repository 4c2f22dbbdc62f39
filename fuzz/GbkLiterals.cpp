// Rewrites a UTF-8 source so that every narrow string or character literal holds its GB18030
// bytes as octal escapes, the bytes GCC's -fexec-charset=GB18030 gives it. Clang has no such
// option; the fuzz build compiles the core from these copies. Comments, prefixed literals (u8, u,
// U, L) and the rest of the code are copied unchanged. A raw narrow literal with a non-ASCII
// character becomes an ordinary literal, since escapes mean nothing in a raw one.
//
//   gbk_literals <in> <out>

#include <iconv.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

bool IsIdentChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string ToGb18030(const std::string& utf8) {
    iconv_t cd = iconv_open("GB18030", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error("no GB18030 converter");
    }
    std::string in = utf8;
    std::string out(in.size() * 4 + 8, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    std::size_t inLeft = in.size();
    std::size_t outLeft = out.size();
    const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1)) {
        throw std::runtime_error("not UTF-8: " + utf8);
    }
    out.resize(out.size() - outLeft);
    return out;
}

void AppendOctal(std::string& out, unsigned char byte) {
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\%03o", byte);
    out += escape;
}

// Body bytes of a literal (between its quotes, escapes as written) with non-ASCII runs escaped.
std::string EscapeBody(const std::string& body) {
    std::string out;
    for (std::size_t i = 0; i < body.size();) {
        if (static_cast<unsigned char>(body[i]) < 0x80) {
            out += body[i++];
            continue;
        }
        std::size_t end = i;
        while (end < body.size() && static_cast<unsigned char>(body[end]) >= 0x80) {
            ++end;
        }
        for (const char byte : ToGb18030(body.substr(i, end - i))) {
            AppendOctal(out, static_cast<unsigned char>(byte));
        }
        i = end;
    }
    return out;
}

bool HasNonAscii(const std::string& s) {
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return true;
        }
    }
    return false;
}

std::string Convert(const std::string& src) {
    std::string out;
    std::size_t i = 0;
    const std::size_t n = src.size();
    while (i < n) {
        const char c = src[i];
        if (c == '/' && i + 1 < n && src[i + 1] == '/') {
            const std::size_t end = src.find('\n', i);
            const std::size_t stop = end == std::string::npos ? n : end;
            out.append(src, i, stop - i);
            i = stop;
            continue;
        }
        if (c == '/' && i + 1 < n && src[i + 1] == '*') {
            const std::size_t end = src.find("*/", i + 2);
            const std::size_t stop = end == std::string::npos ? n : end + 2;
            out.append(src, i, stop - i);
            i = stop;
            continue;
        }
        if (c != '"' && c != '\'') {
            out += c;
            ++i;
            continue;
        }
        // The identifier just before the quote: an encoding prefix, a raw marker, or a number
        // whose digit separator this is.
        std::size_t start = i;
        while (start > 0 && IsIdentChar(src[start - 1])) {
            --start;
        }
        const std::string prefix = src.substr(start, i - start);
        if (c == '\'' && !prefix.empty() && prefix[0] >= '0' && prefix[0] <= '9') {
            out += c;
            ++i;
            continue;
        }
        const bool raw =
            c == '"' && (prefix == "R" || prefix == "u8R" || prefix == "uR" || prefix == "UR" || prefix == "LR");
        const bool narrow = prefix.empty() || prefix == "R" ||
                            (prefix != "u8" && prefix != "u" && prefix != "U" && prefix != "L" && !raw);
        if (raw) {
            const std::size_t open = src.find('(', i);
            const std::string delimiter = ")" + src.substr(i + 1, open - i - 1) + "\"";
            const std::size_t close = src.find(delimiter, open);
            const std::string body = src.substr(open + 1, close - open - 1);
            const std::size_t stop = close + delimiter.size();
            if (prefix == "R" && HasNonAscii(body)) {
                out.resize(out.size() - 1); // the R
                std::string plain;
                for (const char b : body) {
                    if (b == '\\' || b == '"') {
                        plain += '\\';
                        plain += b;
                    } else if (b == '\n') {
                        plain += "\\n";
                    } else {
                        plain += b;
                    }
                }
                out += '"' + EscapeBody(plain) + '"';
            } else {
                out.append(src, i, stop - i);
            }
            i = stop;
            continue;
        }
        std::size_t end = i + 1;
        while (end < n && src[end] != c) {
            end += src[end] == '\\' ? 2 : 1;
        }
        const std::string body = src.substr(i + 1, end - i - 1);
        out += c;
        out += narrow ? EscapeBody(body) : body;
        out += c;
        i = end + 1;
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: gbk_literals <in> <out>\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 1;
    }
    const std::string src((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        const std::string converted = Convert(src);
        std::ofstream out(argv[2], std::ios::binary);
        out << converted;
        return out ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << argv[1] << ": " << e.what() << "\n";
        return 1;
    }
}
