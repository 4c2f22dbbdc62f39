/*
 * Turns an apply answer into a Verdict: the texts for the row's result cell, an outcome, and a box
 * text for answers that end the run. ShowVerdict writes the texts and shows the box, and it
 * returns true when a box was shown. For answers with neither success marker, CauseOfUnclear
 * orders the checks as no answer, then page kind, then HTTP status, and UnclearText words each
 * cause.
 */
#include "apply/Apply.h"

#include "collect/Listing.h"
#include "collect/Toolkit.h"
#include "session/AnswerSigns.h"
#include "session/WebRequest.h"
#include "text/GbkText.h"

namespace apply {

Verdict JudgeApplyAnswer(const std::string& answer) {
    Verdict verdict;
    // The markers are matched with letter case ignored.
    auto has = [&](const char* marker) { return text::Contains(answer, marker, true); };
    auto mark = [&](const char* text, Outcome kind) {
        verdict.rowTexts.push_back(text);
        verdict.outcome = kind;
    };

    // An answer that has both markers gets two row texts. The second mark overrides the outcome,
    // so it ends as a failure.
    if (has("isSuccess\":true")) {
        mark("申请成功", Outcome::Success);
    }
    // Without a failure marker, the verdict holds at most the success mark, and no box.
    if (!has("isSuccess\":false")) {
        return verdict;
    }
    // The first match decides; the three account-wide answers end the run.
    if (has("省份")) {
        // No row text is set here, so ShowVerdict leaves the cell and its note untouched and only
        // shows the box.
        verdict.outcome = Outcome::MissingAddress;
        verdict.box = "该账号未设置收货地址";
    } else if (has("您今天申请的次数已经达到上限")) {
        mark("达到上限", Outcome::DailyLimit);
        verdict.box = "该账号今日已达申请上限";
    } else if (has("您有未及时提交的试用报告")) {
        mark("申请失败", Outcome::UnsubmittedReport);
        verdict.box = "您有未及时提交的试用报告,暂时不能申请试用品!";
    } else if (has("您已经申请过该试用品")) {
        mark("重复申请", Outcome::Repeated);
    } else {
        mark("申请失败", Outcome::Failed);
    }
    return verdict;
}

UnclearCause CauseOfUnclear(const std::string& answer, const session::RequestReport& report) {
    // A missing answer is judged before its page kind, so an empty answer is never taken for a
    // page.
    if (!report.answered) {
        return UnclearCause::NoAnswer;
    }
    switch (session::KindOfPage(answer)) {
    case session::PageKind::Login:
        return UnclearCause::LoginPage;
    case session::PageKind::Verification:
        return UnclearCause::Verification;
    case session::PageKind::Other:
        break;
    }
    // The status counts only when the page is neither a login nor a verification page.
    return report.status >= 400 ? UnclearCause::HttpStatus : UnclearCause::Unknown;
}

std::string UnclearText(UnclearCause cause, const session::RequestReport& report) {
    switch (cause) {
    case UnclearCause::NoAnswer:
        return "无明确答复：网络故障，没有得到答复";
    case UnclearCause::LoginPage:
        return "无明确答复：登录已失效";
    case UnclearCause::Verification:
        return "无明确答复：平台要求验证（验证页面）";
    case UnclearCause::HttpStatus:
        return "无明确答复：HTTP 状态 " + std::to_string(report.status);
    case UnclearCause::Unknown:
        return "无明确答复：答复中没有申请结果";
    }
    return {};
}

bool ShowVerdict(collect::Toolkit& toolkit, int row, const Verdict& verdict, const std::string* note) {
    // The texts are written in order, so the last one stays in the cell.
    for (const char* text : verdict.rowTexts) {
        toolkit.SetCellText(collect::kItemList, row, collect::kColResult, text);
    }
    // A note is set only on a cell that was written.
    if (note != nullptr && !verdict.rowTexts.empty()) {
        toolkit.SetCellNote(collect::kItemList, row, collect::kColResult, *note);
    }
    if (verdict.box != nullptr) {
        toolkit.MessageBox(verdict.box);
        return true;
    }
    return false;
}

bool ClassifyApplyAnswer(collect::Toolkit& toolkit, int row, const std::string& answer, Outcome* outcome) {
    const Verdict verdict = JudgeApplyAnswer(answer);
    if (outcome != nullptr) {
        *outcome = verdict.outcome;
    }
    return ShowVerdict(toolkit, row, verdict);
}

} // namespace apply
