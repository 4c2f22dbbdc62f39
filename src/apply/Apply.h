#pragma once

#include <string>
#include <vector>

#include "history/HistoryStore.h"

namespace http {
class CancelToken;
}

namespace collect {
class Toolkit;
}

namespace session {
struct RequestReport;
}

namespace apply {

// The requests that apply for the item of one row; the text of the platform's last answer.
// Requests end at once when `cancel` is cancelled. The path the item page sent the run down
// (redirected: short; a question: question) is stored in *path when given.
// What became of the last request is stored in *report when given.
std::string ApplyForItem(collect::Toolkit& toolkit, int row, http::CancelToken* cancel = nullptr,
                         history::ApplyPath* path = nullptr, session::RequestReport* report = nullptr);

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

// What an answer means, before anything of it is shown.
struct Verdict {
    Outcome outcome = Outcome::Unclear;
    std::vector<const char*> rowTexts; // written to the outcome cell, in this order
    const char* box = nullptr;         // the account-wide box; the run ends here when set

    // The text the outcome cell is left with; empty when the row keeps its text.
    std::string RowText() const { return rowTexts.empty() ? std::string() : std::string(rowTexts.back()); }
};
Verdict JudgeApplyAnswer(const std::string& answer);

// Why the last answer of an application said nothing clear.
enum class UnclearCause {
    NoAnswer,     // the request got no answer (network)
    LoginPage,    // the platform's login page
    Verification, // a page that asks for a verification (captcha)
    HttpStatus,   // an HTTP error status
    Unknown,      // an answer without an outcome in it
};
UnclearCause CauseOfUnclear(const std::string& answer, const session::RequestReport& report);
// The cause in the user's words, for the outcome cell's tooltip (GBK).
std::string UnclearText(UnclearCause cause, const session::RequestReport& report);

// Writes the verdict's texts to the row, then its note to the outcome cell when given and a text
// was written, then shows its box; true when the run ends here.
bool ShowVerdict(collect::Toolkit& toolkit, int row, const Verdict& verdict, const std::string* note = nullptr);

// Writes the row's outcome, shows the account-wide boxes; true when the run ends here. The
// outcome is stored in *outcome when given.
bool ClassifyApplyAnswer(collect::Toolkit& toolkit, int row, const std::string& answer, Outcome* outcome = nullptr);

// The platform's own words in an answer: the text after "message":" up to the next quote, at
// most 512 bytes, never cut inside a character; empty when there is none.
std::string PlatformMessage(const std::string& answer);

// Both URL-encodings in turn: every byte escaped, then each "%" becomes "%25".
std::string DoubleUrlEncode(const std::string& text);

} // namespace apply
