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

namespace session {

struct LoginHandover {
    std::vector<http::Cookie> cookies; // in the order they first arrived
    std::string sessionCookies;
    std::string requestToken;
};

// What one message carries at most. A browser keeps no cookie whose name and value exceed 4096
// bytes, nor a domain or path beyond these; what exceeds them is left out when encoding and
// rejects a message when decoding.
inline constexpr std::size_t kMaxHandoverCookies = http::kMaxCookies;
inline constexpr std::size_t kMaxHandoverNameValueBytes = 4096;
inline constexpr std::size_t kMaxHandoverDomainBytes = 255;
inline constexpr std::size_t kMaxHandoverPathBytes = 1024;
inline constexpr std::size_t kMaxHandoverSessionBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxHandoverTokenBytes = std::size_t{64} << 10;
// Seven fields per cookie, each with at most 32 bytes of length, separator and number.
inline constexpr std::size_t kMaxHandoverBytes =
    kMaxHandoverCookies * (kMaxHandoverNameValueBytes + kMaxHandoverDomainBytes + kMaxHandoverPathBytes + 7 * 32) +
    kMaxHandoverSessionBytes + kMaxHandoverTokenBytes + 256;

// The login as it stands in this process: every cookie of `store`, SessionCookies, RequestToken.
LoginHandover CollectHandover(const http::CookieStore& store);

// Takes a received login into this process: the cookies into `store` in their order with their
// creation times, SessionCookies and RequestToken set whole.
void ImportHandover(const LoginHandover& handover, http::CookieStore& store);

// The whole message. Cookies beyond the limits are left out; a session text or token beyond its
// limit goes as empty text (as when the capture or the token request gave nothing).
std::string EncodeHandover(const LoginHandover& handover);

// The login in a whole message; nothing for anything else (cut off, extra bytes, over a limit).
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
