#pragma once

#include <string>

namespace http {
class CancelToken;
}

namespace collect {
class Toolkit;
}

namespace apply {

// The requests that apply for the item of one row; the text of the platform's last answer.
// Requests end at once when `cancel` is cancelled.
std::string ApplyForItem(collect::Toolkit& toolkit, int row, http::CancelToken* cancel = nullptr);

// What the platform's last answer said of one application.
enum class Outcome {
    Unclear,           // neither isSuccess":true nor isSuccess":false: the row keeps its text
    Success,           // 申请成功
    Failed,            // 申请失败
    Repeated,          // 重复申请
    DailyLimit,        // 达到上限; ends the run
    MissingAddress,    // the row keeps its text; ends the run
    UnsubmittedReport, // 申请失败; ends the run
};

// Writes the row's outcome, shows the account-wide boxes; true when the run ends here. The
// outcome is stored in *outcome when given.
bool ClassifyApplyAnswer(collect::Toolkit& toolkit, int row, const std::string& answer, Outcome* outcome = nullptr);

// The platform's own words in an answer: the text after "message":" up to the next quote, at
// most 512 bytes, never cut inside a character; empty when there is none.
std::string PlatformMessage(const std::string& answer);

// Both URL-encodings in turn: every byte escaped, then each "%" becomes "%25".
std::string DoubleUrlEncode(const std::string& text);

} // namespace apply
