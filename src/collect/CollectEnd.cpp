/*
 * Turns each listing answer into a verdict and folds the verdicts of one run into a
 * CollectSummary, from which the run's ending and end text are read. JudgeListingAnswer is called
 * per page with the rows that page gave, and Add counts the page and keeps the first page of each
 * kind of trouble. Ending, Trouble and EndText then read the summary. Rows outweigh any trouble, a
 * login page outweighs the other troubles, and otherwise the earlier of the first no-answer page
 * and the first unrecognised page decides.
 */
#include "collect/CollectEnd.h"

#include "session/AnswerSigns.h"
#include "session/WebRequest.h"

namespace collect {

namespace {

// The listing's item region with nothing but white space in it.
bool EmptyItemRegion(std::string_view answer) {
    // Only the first "data":[ is looked at; an answer without it is not an empty listing and is
    // judged unrecognised.
    constexpr std::string_view open = "data\":[";
    const std::size_t start = answer.find(open);
    if (start == std::string_view::npos) {
        return false;
    }
    // White space after the bracket is skipped, so "data":[ \n ] is empty, while "data":[{ or an
    // answer ending right after the bracket is not.
    const std::size_t next = answer.find_first_not_of(" \t\r\n", start + open.size());
    return next != std::string_view::npos && answer[next] == ']';
}

} // namespace

ListingVerdict JudgeListingAnswer(std::string_view answer, const session::RequestReport& report, std::size_t rows) {
    // Rows are checked first, so a page that gave any row counts as Rows even with an error
    // status.
    if (rows > 0) {
        return ListingVerdict::Rows;
    }
    if (!report.answered || report.status >= 400 || answer.empty()) {
        return ListingVerdict::NoAnswer;
    }
    if (session::KindOfPage(answer) == session::PageKind::Login) {
        return ListingVerdict::LoginPage;
    }
    return EmptyItemRegion(answer) ? ListingVerdict::Empty : ListingVerdict::Unrecognised;
}

void CollectSummary::Add(ListingVerdict verdict, std::size_t appended) {
    ++pages;
    rows += static_cast<int>(appended);
    switch (verdict) {
    case ListingVerdict::NoAnswer:
        // Keeps the first such page only: pages is already counted up, so pages number from 1 and
        // 0 stays free to mean none.
        noAnswerPage = noAnswerPage == 0 ? pages : noAnswerPage;
        break;
    case ListingVerdict::Unrecognised:
        unrecognisedPage = unrecognisedPage == 0 ? pages : unrecognisedPage;
        break;
    case ListingVerdict::LoginPage:
        loginPage = true;
        break;
    case ListingVerdict::Rows:
    case ListingVerdict::Empty:
        break;
    }
}

CollectEnding CollectSummary::Ending() const {
    if (rows > 0) {
        return CollectEnding::Rows;
    }
    if (pages == 0) {
        return CollectEnding::NothingChosen;
    }
    // The login page explains every other page; otherwise the first trouble does.
    if (loginPage) {
        return CollectEnding::LoginPage;
    }
    // The earlier page explains the run: no answer on page 2 and unrecognised on page 1 ends as
    // Unrecognised, while no answer on page 1 and unrecognised on page 3 ends as NoAnswer.
    if (noAnswerPage != 0 && (unrecognisedPage == 0 || noAnswerPage < unrecognisedPage)) {
        return CollectEnding::NoAnswer;
    }
    if (unrecognisedPage != 0) {
        return CollectEnding::Unrecognised;
    }
    return CollectEnding::Empty;
}

bool ListingShowsLogin(const CollectSummary& summary) {
    return summary.rows > 0 && !summary.loginPage;
}

std::string CollectSummary::Trouble() const {
    if (loginPage) {
        return "登录已失效";
    }
    // Same choice as Ending, so the failure text names the trouble Ending chose.
    if (noAnswerPage != 0 && (unrecognisedPage == 0 || noAnswerPage < unrecognisedPage)) {
        return "第 " + std::to_string(noAnswerPage) + " 页没有得到答复";
    }
    if (unrecognisedPage != 0) {
        return "第 " + std::to_string(unrecognisedPage) + " 页的格式无法识别";
    }
    return {};
}

std::string CollectSummary::EndText() const {
    switch (Ending()) {
    case CollectEnding::Rows: {
        // A run with rows still names its trouble after the count, e.g. "采集完成：共 5 件；第 3 页没有得到答复".
        std::string text = "采集完成：共 " + std::to_string(rows) + " 件";
        const std::string trouble = Trouble();
        return trouble.empty() ? text : text + "；" + trouble;
    }
    case CollectEnding::NothingChosen:
        return "未选择分类或关键词";
    case CollectEnding::NoAnswer:
    case CollectEnding::LoginPage:
    case CollectEnding::Unrecognised:
        return "采集失败：" + Trouble();
    case CollectEnding::Empty:
        return "采集完成：没有试用品";
    }
    return {};
}

} // namespace collect
