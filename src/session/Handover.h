#pragma once

// The login as the login process hands it to the program: every cookie of its store with all
// attributes, SessionCookies and RequestToken, in one bounded, length-prefixed message that
// carries any bytes. The message is "quorvane-login 1 <body length>\n" and a body of fields, each
// "<decimal length>:<bytes>".

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/CookieStore.h"
#include "http/Engine.h"

namespace session {

struct LoginHandover {
    std::vector<http::Cookie> cookies; // in the order they first arrived
    std::string sessionCookies;
    std::string requestToken;
};

// What one message carries at most. A browser keeps no cookie whose name and value exceed 4096
// bytes, nor a domain or path beyond these; what exceeds them is left out when encoding and
// rejects a message when decoding. The session text and the token are answers' text, so they may
// be as long as one answer.
inline constexpr std::size_t kMaxHandoverCookies = http::kMaxCookies;
inline constexpr std::size_t kMaxHandoverNameValueBytes = 4096;
inline constexpr std::size_t kMaxHandoverDomainBytes = 255;
inline constexpr std::size_t kMaxHandoverPathBytes = 1024;
inline constexpr std::size_t kMaxHandoverSessionBytes = http::kMaxAnswerBytes;
inline constexpr std::size_t kMaxHandoverTokenBytes = http::kMaxAnswerBytes;
// Seven fields per cookie, each with at most 32 bytes of length, separator and number.
inline constexpr std::size_t kMaxHandoverBytes =
    kMaxHandoverCookies * (kMaxHandoverNameValueBytes + kMaxHandoverDomainBytes + kMaxHandoverPathBytes + 7 * 32) +
    kMaxHandoverSessionBytes + kMaxHandoverTokenBytes + 256;

// The login as it stands in this process: every cookie of `store`, SessionCookies, RequestToken.
LoginHandover CollectHandover(const http::CookieStore& store);

// Takes a received login into this process: the cookies into `store` in their order with their
// creation times, SessionCookies and RequestToken set whole.
void ImportHandover(const LoginHandover& handover, http::CookieStore& store);

// The whole message. Cookies no browser would hold (over the limits, a control byte, no domain, a
// domain cookie for a public suffix, a path not starting with "/") are left out; a session text
// beyond its limit or holding a control byte goes as empty text (as when the capture gave
// nothing): no request could carry it. The token goes whole, control bytes and all, as the token
// request gave it; only one beyond its limit goes as empty text.
std::string EncodeHandover(const LoginHandover& handover);

// The login in a whole message; nothing for anything else (cut off, extra bytes, over a limit, or
// any field that the encoder would not have written).
std::optional<LoginHandover> DecodeHandover(std::string_view message);

// Gathers a message as it arrives in pieces over a pipe, never holding more than one message.
class HandoverReader {
public:
    enum class State { Reading, Complete, Broken };

    // Broken stays broken; bytes after a complete message break it too.
    State Feed(std::string_view bytes);
    State Current() const { return state_; }
    // The login once Complete.
    const LoginHandover& Handover() const { return handover_; }

private:
    State state_ = State::Reading;
    std::string buffer_;
    std::size_t total_ = 0; // header and body, once the header is in
    LoginHandover handover_;
};

} // namespace session
