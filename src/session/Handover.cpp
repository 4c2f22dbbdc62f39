/*
 * Turns a login (store cookies, session text, token) into one self-delimiting message and back.
 * EncodeHandover writes a header line with the body length, then the session text, token and
 * cookie count as length-prefixed fields, then seven fields per cookie. DecodeHandover checks the
 * header against the message's exact size, and DecodeBody reads the fields back through
 * FieldReader. The decoder applies the same Carried checks the encoder filtered with, so a cookie
 * the encoder would have dropped fails the whole decode. HandoverReader gathers pipe chunks,
 * learns the total size from the first line, and decodes once exactly that many bytes are in.
 */
#include "session/Handover.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <utility>

#include "http/CookieText.h"
#include "session/Globals.h"

namespace session {

namespace {

// MessageLength matches these bytes exactly, trailing space included, so the length digits start
// right after them.
constexpr std::string_view kMagic = "quorvane-login 1 ";
// The first line: the magic and at most 20 digits.
constexpr std::size_t kMaxHeaderBytes = 64;

using Nanoseconds = std::chrono::nanoseconds;
using TimePoint = std::chrono::system_clock::time_point;

// A field is its decimal byte count, a colon and the raw bytes: "ab" becomes "2:ab", so the bytes
// may hold colons, newlines or NUL.
void PutField(std::string& out, std::string_view bytes) {
    out += std::to_string(bytes.size());
    out += ':';
    out += bytes;
}

// Signed nanoseconds since the system clock's epoch as decimal text; ReadCookie parses the same
// count back into a time point.
std::string TimeText(TimePoint time) {
    return std::to_string(std::chrono::duration_cast<Nanoseconds>(time.time_since_epoch()).count());
}

// The bounds are the keyring text's, so a login that goes through here can be remembered whole.
static_assert(kMaxHandoverNameValueBytes == http::kMaxCookieNameValueBytes &&
              kMaxHandoverDomainBytes == http::kMaxCookieDomainBytes &&
              kMaxHandoverPathBytes == http::kMaxCookiePathBytes);

// A cookie for a whole public suffix would go to every site under it; a host-only one goes back to
// that one host only (as a store keeps one set by a host that is itself a suffix).
bool Carried(const http::Cookie& c) {
    // Used on both sides: EncodeHandover skips a cookie failing this, while ReadCookie returns
    // nothing for it, which fails the whole decode.
    return http::Holdable(c) && (c.hostOnly || !http::IsPublicSuffix(c.domain));
}

bool CarriedText(std::string_view text, std::size_t limit) {
    // Used for the session text: on encoding a failing text goes as empty text, and on decoding it
    // refuses the message.
    return text.size() <= limit && !http::HasControlByte(text);
}

// The token goes as the platform gave it, whatever bytes it holds: a request that would put a line
// break of it into a header line is refused by the engine, that request alone.
bool CarriedToken(std::string_view token) {
    return token.size() <= kMaxHandoverTokenBytes;
}

// Reads fields off the front of a body; any fault sticks.
class FieldReader {
public:
    explicit FieldReader(std::string_view body) : rest_(body) {}

    // Reads one "<length>:<bytes>" field and moves past it; any failure clears ok_, so every later
    // call fails too.
    std::optional<std::string_view> Field(std::size_t limit) {
        const std::size_t colon = rest_.find(':');
        // At most 8 digits: no field comes near 100 MB.
        if (!ok_ || colon == std::string_view::npos || colon == 0 || colon > 8) {
            return Fail();
        }
        std::size_t length = 0;
        // Parsing into an unsigned type refuses a sign, and end must land on the colon, so "1x:ab"
        // fails.
        const auto [end, error] = std::from_chars(rest_.data(), rest_.data() + colon, length);
        // The last test refuses a length claiming more bytes than remain: "5:ab" fails rather than
        // reading past the body.
        if (error != std::errc() || end != rest_.data() + colon || length > limit ||
            length > rest_.size() - colon - 1) {
            return Fail();
        }
        const std::string_view field = rest_.substr(colon + 1, length);
        rest_.remove_prefix(colon + 1 + length);
        return field;
    }

    // A number is a field of at most 24 bytes holding signed decimal text. With allowEmpty, an
    // empty field sets *empty and gives 0, which is how an unset expiry is written; a caller
    // passing allowEmpty must also pass empty.
    std::optional<std::int64_t> Number(bool allowEmpty = false, bool* empty = nullptr) {
        const auto field = Field(24);
        if (!field) {
            return std::nullopt;
        }
        if (field->empty() && allowEmpty) {
            *empty = true;
            return 0;
        }
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(field->data(), field->data() + field->size(), value);
        if (error != std::errc() || end != field->data() + field->size()) {
            Fail();
            return std::nullopt;
        }
        return value;
    }

    bool Ok() const { return ok_; }
    bool AtEnd() const { return rest_.empty(); }

private:
    std::nullopt_t Fail() {
        ok_ = false;
        return std::nullopt;
    }

    std::string_view rest_;
    bool ok_ = true;
};

std::optional<http::Cookie> ReadCookie(FieldReader& in) {
    http::Cookie c;
    const auto name = in.Field(kMaxHandoverNameValueBytes);
    const auto value = in.Field(kMaxHandoverNameValueBytes);
    const auto domain = in.Field(kMaxHandoverDomainBytes);
    const auto path = in.Field(kMaxHandoverPathBytes);
    const auto flags = in.Field(3);
    bool session = false;
    const auto expires = in.Number(true, &session);
    const auto creation = in.Number();
    // With Ok true every optional above holds a value; flags must then be exactly three bytes,
    // each "0" or "1", in the order hostOnly, secure, httpOnly.
    if (!in.Ok() || flags->size() != 3) {
        return std::nullopt;
    }
    for (char flag : *flags) {
        if (flag != '0' && flag != '1') {
            return std::nullopt;
        }
    }
    c.name = *name;
    c.value = *value;
    c.domain = *domain;
    c.path = *path;
    c.hostOnly = (*flags)[0] == '1';
    c.secure = (*flags)[1] == '1';
    c.httpOnly = (*flags)[2] == '1';
    // An empty expiry field leaves expires unset; otherwise the nanosecond count is cast to the
    // clock's own duration.
    if (!session) {
        c.expires = TimePoint(std::chrono::duration_cast<TimePoint::duration>(Nanoseconds(*expires)));
    }
    c.creation = TimePoint(std::chrono::duration_cast<TimePoint::duration>(Nanoseconds(*creation)));
    if (!Carried(c)) {
        return std::nullopt;
    }
    return c;
}

// The body's order: session text, token, cookie count, then the cookies; nothing may follow the
// last cookie.
std::optional<LoginHandover> DecodeBody(std::string_view body) {
    FieldReader in(body);
    LoginHandover handover;
    const auto sessionCookies = in.Field(kMaxHandoverSessionBytes);
    const auto token = in.Field(kMaxHandoverTokenBytes);
    const auto count = in.Number();
    // The count is bounded before the reserve below, so a large count cannot cause a large
    // allocation; a negative count, which signed parsing accepts, is refused.
    if (!in.Ok() || *count < 0 || static_cast<std::uint64_t>(*count) > kMaxHandoverCookies ||
        !CarriedText(*sessionCookies, kMaxHandoverSessionBytes) || !CarriedToken(*token)) {
        return std::nullopt;
    }
    handover.sessionCookies = *sessionCookies;
    handover.requestToken = *token;
    handover.cookies.reserve(static_cast<std::size_t>(*count));
    for (std::int64_t i = 0; i < *count; ++i) {
        auto cookie = ReadCookie(in);
        if (!cookie) {
            return std::nullopt;
        }
        handover.cookies.push_back(std::move(*cookie));
    }
    if (!in.AtEnd()) {
        return std::nullopt;
    }
    return handover;
}

// The length of the whole message from its first line; nothing when that line cannot start one.
std::optional<std::size_t> MessageLength(std::string_view header) {
    // Example: "quorvane-login 1 12" is 19 bytes, so the whole message is 19 + 1 for the newline +
    // 12 = 32 bytes.
    if (header.substr(0, kMagic.size()) != kMagic) {
        return std::nullopt;
    }
    const std::string_view digits = header.substr(kMagic.size());
    std::size_t body = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), body);
    // The digits must fill the rest of the line and the body may not exceed kMaxHandoverBytes,
    // which keeps the sum below from overflowing.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || body > kMaxHandoverBytes) {
        return std::nullopt;
    }
    return header.size() + 1 + body;
}

} // namespace

LoginHandover CollectHandover(const http::CookieStore& store) {
    return {store.All(), SessionCookies.Get(), RequestToken.Get()};
}

void ImportHandover(const LoginHandover& handover, http::CookieStore& store) {
    for (const http::Cookie& cookie : handover.cookies) {
        store.Upsert(cookie);
    }
    SessionCookies.Set(handover.sessionCookies);
    RequestToken.Set(handover.requestToken);
}

// A session text or token failing its check goes as empty text rather than being dropped, so the
// body always has its three leading fields.
std::string EncodeHandover(const LoginHandover& handover) {
    const std::string_view session =
        CarriedText(handover.sessionCookies, kMaxHandoverSessionBytes) ? handover.sessionCookies : std::string_view();
    const std::string_view token = CarriedToken(handover.requestToken) ? handover.requestToken : std::string_view();
    std::string cookies;
    std::size_t count = 0;
    for (const http::Cookie& c : handover.cookies) {
        // Cookies past the limit or failing Carried are skipped, and count counts only those
        // written, so the count field matches what follows.
        if (count == kMaxHandoverCookies || !Carried(c)) {
            continue;
        }
        ++count;
        PutField(cookies, c.name);
        PutField(cookies, c.value);
        PutField(cookies, c.domain);
        PutField(cookies, c.path);
        const char flags[] = {c.hostOnly ? '1' : '0', c.secure ? '1' : '0', c.httpOnly ? '1' : '0'};
        PutField(cookies, std::string_view(flags, sizeof flags));
        PutField(cookies, c.expires ? TimeText(*c.expires) : std::string());
        PutField(cookies, TimeText(c.creation));
    }
    // The count goes as a field of its own decimal text: three cookies give "1:3", which Number
    // reads back.
    const std::string countText = std::to_string(count);
    // The texts may be tens of MB: each is copied once, into a message of the right size.
    const std::size_t bodySize = std::to_string(session.size()).size() + 1 + session.size() +
                                 std::to_string(token.size()).size() + 1 + token.size() +
                                 std::to_string(countText.size()).size() + 1 + countText.size() + cookies.size();
    // The header's length must equal what the three PutField calls and cookies add below: a token
    // "ab" adds 1 digit, 1 colon and 2 bytes. DecodeHandover refuses any mismatch.
    std::string message(kMagic);
    message += std::to_string(bodySize);
    message += '\n';
    message.reserve(message.size() + bodySize);
    PutField(message, session);
    PutField(message, token);
    PutField(message, countText);
    message += cookies;
    return message;
}

std::optional<LoginHandover> DecodeHandover(std::string_view message) {
    const std::size_t newline = message.find('\n');
    // The newline must come within 64 bytes, so input without one is refused before any length is
    // parsed.
    if (newline == std::string_view::npos || newline > kMaxHeaderBytes) {
        return std::nullopt;
    }
    const auto length = MessageLength(message.substr(0, newline));
    // The message must be exactly header, newline and body: a cut-off or a trailing byte fails
    // here.
    if (!length || *length != message.size()) {
        return std::nullopt;
    }
    return DecodeBody(message.substr(newline + 1));
}

HandoverReader::State HandoverReader::Feed(std::string_view bytes) {
    // After Complete or Broken, an empty chunk leaves the state as it is, while any byte breaks it
    // and drops a decoded login.
    if (state_ != State::Reading) {
        if (!bytes.empty()) {
            state_ = State::Broken;
            handover_ = {};
        }
        return state_;
    }
    if (total_ == 0) {
        // Only the first line is needed to know how much is coming.
        const std::size_t room = kMaxHeaderBytes + 1 - buffer_.size();
        // Taking at most room bytes caps the buffer at 65 bytes until the length is known; a first
        // line without a newline by then breaks the reader.
        buffer_.append(bytes.substr(0, room));
        const std::size_t newline = buffer_.find('\n');
        if (newline == std::string::npos) {
            if (buffer_.size() > kMaxHeaderBytes) {
                state_ = State::Broken;
            }
            return state_;
        }
        const auto length = MessageLength(std::string_view(buffer_).substr(0, newline));
        if (!length) {
            state_ = State::Broken;
            return state_;
        }
        total_ = *length;
        // The bytes already appended are taken off the chunk; what is left is appended below with
        // the rest of the body.
        bytes.remove_prefix(std::min(bytes.size(), room));
        // What went past the line is part of the body.
    }
    // More bytes than the message still needs means something follows it: with total 32 and 30
    // held, a 3-byte chunk breaks the reader.
    if (bytes.size() > total_ - std::min(total_, buffer_.size())) {
        state_ = State::Broken;
        buffer_.clear();
        return state_;
    }
    buffer_.append(bytes);
    if (buffer_.size() < total_) {
        return state_;
    }
    auto handover = DecodeHandover(buffer_);
    buffer_.clear();
    // Releases the buffer's capacity, which may be tens of MB, whether the message decoded or not.
    buffer_.shrink_to_fit();
    if (!handover) {
        state_ = State::Broken;
        return state_;
    }
    handover_ = std::move(*handover);
    state_ = State::Complete;
    return state_;
}

} // namespace session
