#include "apply/Apply.h"

#include "text/TextBetween.h"

namespace apply {

// Takes the answer's "message" text and caps it at 512 bytes without splitting a two-byte
// character.
std::string PlatformMessage(const std::string& answer) {
    constexpr std::size_t kMaxBytes = 512;
    std::string message = text::TextBetween(answer, "\"message\":\"", "\"", 1, true);
    std::size_t end = 0;
    while (end < message.size()) {
        // A byte of 0x81 or more starts a two-byte character. For 511 bytes followed by such a
        // character, the cut is made at 511.
        const std::size_t width = static_cast<unsigned char>(message[end]) >= 0x81 ? 2 : 1;
        if (end + width > kMaxBytes) {
            break;
        }
        end += width;
    }
    message.resize(std::min(end, message.size()));
    return message;
}

} // namespace apply
