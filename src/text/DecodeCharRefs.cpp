#include "text/DecodeCharRefs.h"

#include "text/GbkText.h"
#include "text/RegexObject.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <iconv.h>

namespace text {

namespace {

using Gb2312Table = std::array<std::uint16_t, 0x10000>;

// GB2312 (EUC-CN) bytes of each code point from U+1000 on, 0 where GB2312 lacks it; built once
// with the C library's "GB2312" converter, which shares GNU libiconv's table.
const Gb2312Table& Gb2312() {
    static const std::unique_ptr<Gb2312Table> table = [] {
        auto built = std::make_unique<Gb2312Table>();
        built->fill(0);
        const iconv_t cd = iconv_open("GB2312", "UTF-32LE");
        // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's documented failure value.
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            return built;
        }
        for (std::uint32_t code = 0x1000; code <= 0xFFFF; ++code) {
            if (code >= 0xD800 && code <= 0xDFFF) {
                continue;
            }
            const unsigned char in[4] = {static_cast<unsigned char>(code), static_cast<unsigned char>(code >> 8), 0, 0};
            unsigned char out[4] = {};
            char* inPtr = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
            char* outPtr = reinterpret_cast<char*>(out);
            std::size_t inLeft = sizeof in;
            std::size_t outLeft = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) &&
                sizeof out - outLeft == 2) {
                (*built)[code] = static_cast<std::uint16_t>(out[0] << 8 | out[1]);
            }
        }
        iconv_close(cd);
        return built;
    }();
    return *table;
}

// The reference is read by the five characters after "&#"; only a number with exactly four
// hexadecimal digits outside the surrogates can name a GB2312 character. 0: removed.
std::uint16_t ReplacementBytes(std::string_view reference) {
    const int number = LeadingInt(reference.substr(2, 5));
    if (number < 0x1000 || number > 0xFFFF || (number >= 0xD800 && number <= 0xDFFF)) {
        return 0;
    }
    return Gb2312()[static_cast<std::size_t>(number)];
}

// Replacing match by match, each everywhere in the text as it then stands, is simulated on a list
// of tokens: "&", "#", a run of digits, ";", a reference, or anything else. A removal can join
// tokens into a new reference, which later steps with its text replace; a reference whose "&" is
// the second byte of a double-byte character is never replaced (and that never changes, since
// every replacement has two lead bytes and every removal follows an even run of them). Each byte
// is looked at a bounded number of times, so the work is linear in the title's length.
class ReferenceSimulation {
public:
    explicit ReferenceSimulation(const std::string& text)
        : text_(text), deleted_(text.size(), 0), emitted_(text.size(), 0) {}

    // Tokens of the text whose references sit at the given offsets (ascending, not overlapping).
    // Every step replaces the text of one of these, so each text gets a number once here.
    void Tokenize(const std::vector<std::pair<std::size_t, std::size_t>>& references) {
        steps_.reserve(references.size());
        ids_.reserve(references.size());
        const std::size_t tokens = CountTokens(references);
        tokens_.reserve(tokens);
        spans_.reserve(tokens);
        for (const auto& [begin, end] : references) {
            const std::string_view key(text_.data() + begin, end - begin);
            const auto [at, added] = ids_.try_emplace(key, static_cast<int>(waiting_.size()));
            if (added) {
                waiting_.emplace_back();
                characters_.push_back(ReplacementBytes(key));
            }
            steps_.push_back(at->second);
        }
        std::size_t leadRun = 0; // lead-range bytes just before the current byte
        std::size_t next = 0;
        for (std::size_t i = 0; i < text_.size();) {
            if (next < references.size() && references[next].first == i) {
                const std::size_t end = references[next].second;
                const int token = Add(Kind::Reference, i, end);
                tokens_[token].charStart = leadRun % 2 == 0;
                if (tokens_[token].charStart) {
                    waiting_[static_cast<std::size_t>(steps_[next])].push_back(token);
                }
                leadRun = 0;
                i = end;
                ++next;
                continue;
            }
            const char c = text_[i];
            const bool lead = static_cast<unsigned char>(c) - 0x81u < 0x7Eu;
            const Kind kind = KindOf(c);
            if ((kind == Kind::Digits || kind == Kind::Other) && last_ >= 0 && tokens_[last_].kind == kind) {
                spans_[tokens_[last_].lastSpan].end = i + 1;
            } else {
                const int token = Add(kind, i, i + 1);
                tokens_[token].charStart = leadRun % 2 == 0;
            }
            leadRun = lead ? leadRun + 1 : 0;
            ++i;
        }
    }

    void Run() {
        for (const int id : steps_) {
            ReplaceAll(id);
        }
    }

private:
    // One step: every waiting reference with this text that starts a character.
    void ReplaceAll(int id) {
        std::vector<int>& waiting = waiting_[static_cast<std::size_t>(id)];
        if (waiting.empty()) {
            return;
        }
        std::vector<int> due;
        due.swap(waiting);
        const std::uint16_t character = characters_[static_cast<std::size_t>(id)];
        for (const int token : due) {
            Token& t = tokens_[token];
            MarkDeleted(t.firstSpan);
            if (character != 0) {
                emitted_[t.amp] = character;
                t.kind = Kind::Other;
            } else {
                Unlink(token);
            }
        }
    }

public:
    std::string Result() const {
        std::string out;
        out.reserve(text_.size());
        for (std::size_t i = 0; i < text_.size(); ++i) {
            if (emitted_[i] != 0) {
                out += static_cast<char>(emitted_[i] >> 8);
                out += static_cast<char>(emitted_[i] & 0xFF);
            }
            if (deleted_[i] == 0) {
                out += text_[i];
            }
        }
        return out;
    }

private:
    enum class Kind : std::uint8_t { Amp, Hash, Digits, Semi, Reference, Other };

    struct Span {
        std::uint32_t begin; // titles are far below 4 GB: answers are capped long before
        std::uint32_t end;
        int next;
    };

    struct Token {
        Kind kind;
        bool charStart = true; // for a reference: whether its "&" starts a character
        int prev = -1;
        int next = -1;
        int firstSpan = -1; // the original bytes this token stands for, in order
        int lastSpan = -1;
        std::uint32_t amp = 0; // a reference's "&"
    };

    static Kind KindOf(char c) {
        if (c == '&') {
            return Kind::Amp;
        }
        if (c == '#') {
            return Kind::Hash;
        }
        if (c == ';') {
            return Kind::Semi;
        }
        return c >= '0' && c <= '9' ? Kind::Digits : Kind::Other;
    }

    // How many tokens Tokenize makes, so that their storage is taken once.
    std::size_t CountTokens(const std::vector<std::pair<std::size_t, std::size_t>>& references) const {
        std::size_t count = references.size();
        std::size_t next = 0;
        bool runOpen = false; // the last token is a run of digits or of other bytes
        Kind run = Kind::Other;
        for (std::size_t i = 0; i < text_.size();) {
            if (next < references.size() && references[next].first == i) {
                i = references[next++].second;
                runOpen = false;
                continue;
            }
            const Kind kind = KindOf(text_[i++]);
            if (!(runOpen && kind == run)) {
                ++count;
            }
            runOpen = kind == Kind::Digits || kind == Kind::Other;
            run = kind;
        }
        return count;
    }

    int Add(Kind kind, std::size_t begin, std::size_t end) {
        const int token = static_cast<int>(tokens_.size());
        spans_.push_back({static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end), -1});
        Token t;
        t.kind = kind;
        t.prev = last_;
        t.firstSpan = t.lastSpan = static_cast<int>(spans_.size()) - 1;
        t.amp = static_cast<std::uint32_t>(begin);
        tokens_.push_back(t);
        if (last_ >= 0) {
            tokens_[last_].next = token;
        }
        last_ = token;
        return token;
    }

    void MarkDeleted(int span) {
        for (; span >= 0; span = spans_[span].next) {
            std::fill(deleted_.begin() + static_cast<std::ptrdiff_t>(spans_[span].begin),
                      deleted_.begin() + static_cast<std::ptrdiff_t>(spans_[span].end), 1);
        }
    }

    void Append(Token& to, const Token& from) {
        spans_[to.lastSpan].next = from.firstSpan;
        to.lastSpan = from.lastSpan;
    }

    void Detach(int token) {
        const Token& t = tokens_[token];
        if (t.prev >= 0) {
            tokens_[t.prev].next = t.next;
        }
        if (t.next >= 0) {
            tokens_[t.next].prev = t.prev;
        }
    }

    bool Is(int token, Kind kind) const { return token >= 0 && tokens_[token].kind == kind; }

    // Takes a removed reference out and looks for a reference the join completes.
    void Unlink(int token) {
        int left = tokens_[token].prev;
        const int right = tokens_[token].next;
        Detach(token);
        if (Is(left, Kind::Digits) && Is(right, Kind::Digits)) {
            Append(tokens_[left], tokens_[right]);
            Detach(right);
        }
        if (left < 0) {
            return;
        }
        // The join lies inside the digits, or between two of "&", "#", digits, ";".
        int amp = -1;
        if (Is(left, Kind::Digits)) {
            amp = tokens_[left].prev >= 0 ? tokens_[tokens_[left].prev].prev : -1;
        } else if (Is(left, Kind::Hash)) {
            amp = tokens_[left].prev;
        } else if (Is(left, Kind::Amp)) {
            amp = left;
        }
        if (!Is(amp, Kind::Amp)) {
            return;
        }
        const int hash = tokens_[amp].next;
        const int digits = Is(hash, Kind::Hash) ? tokens_[hash].next : -1;
        const int semi = Is(digits, Kind::Digits) ? tokens_[digits].next : -1;
        if (!Is(semi, Kind::Semi)) {
            return;
        }
        Token& reference = tokens_[amp];
        Append(reference, tokens_[hash]);
        Append(reference, tokens_[digits]);
        Append(reference, tokens_[semi]);
        Detach(hash);
        Detach(digits);
        Detach(semi);
        reference.kind = Kind::Reference;
        if (!reference.charStart) {
            return;
        }
        // Only a text that some step replaces can ever change.
        std::string key = "&#";
        for (int span = tokens_[digits].firstSpan;; span = spans_[span].next) {
            key.append(text_, spans_[span].begin, spans_[span].end - spans_[span].begin);
            if (span == tokens_[digits].lastSpan) {
                break;
            }
        }
        key += ';';
        if (const auto found = ids_.find(key); found != ids_.end()) {
            waiting_[static_cast<std::size_t>(found->second)].push_back(amp);
        }
    }

    const std::string& text_;
    std::vector<char> deleted_;
    std::vector<std::uint16_t> emitted_; // a character put in before the byte at this index
    std::vector<Token> tokens_;
    std::vector<Span> spans_;
    int last_ = -1;
    std::unordered_map<std::string_view, int> ids_; // a reference text's number
    std::vector<int> steps_;                        // the number of each match, in order
    std::vector<std::vector<int>> waiting_;         // by number: references not yet replaced
    std::vector<std::uint16_t> characters_;         // by number: its replacement, 0 for none
};

} // namespace

std::string DecodeCharRefs(std::string& text) {
    // Compiled once: every title of a listing passes through here. Each call works on its own
    // copy, which shares only the compiled pattern.
    static const RegexObject pattern = [] {
        RegexObject regex;
        regex.Create("&#(\\d+);");
        return regex;
    }();
    RegexObject regex = pattern;
    if (regex.Pattern().empty()) {
        return text;
    }
    const int count = regex.Execute(text);
    if (count == 0) {
        return text;
    }
    // Matches do not overlap and come in order, so each is the first of its text after the last.
    std::vector<std::pair<std::size_t, std::size_t>> offsets;
    offsets.reserve(static_cast<std::size_t>(count));
    std::size_t from = 0;
    for (int i = 1; i <= count; ++i) {
        const std::string reference = regex.MatchText(i);
        const std::size_t at = text.find(reference, from);
        if (at == std::string::npos) {
            return text;
        }
        offsets.emplace_back(at, at + reference.size());
        from = at + reference.size();
    }
    ReferenceSimulation simulation(text);
    simulation.Tokenize(offsets);
    simulation.Run();
    text = simulation.Result();
    return text;
}

} // namespace text
