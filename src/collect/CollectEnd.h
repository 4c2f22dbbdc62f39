#pragma once

// Why a collection ended as it did: each listing answer judged as it comes, and the end text that
// tells the user what was found or why nothing was (the window's title, the unattended run's
// summary).

#include <cstddef>
#include <string>
#include <string_view>

namespace session {
struct RequestReport;
}

namespace collect {

enum class ListingVerdict {
    Rows,         // the answer gave rows
    Empty,        // the listing's item region, with no item in it
    NoAnswer,     // no answer (network), an HTTP error status, or an empty body
    LoginPage,    // the platform's login page: it no longer knows the session
    Unrecognised, // something else that yields no row (the platform may have changed its format)
};

// One listing answer with the number of rows it gave.
ListingVerdict JudgeListingAnswer(std::string_view answer, const session::RequestReport& report, std::size_t rows);

enum class CollectEnding {
    Rows,          // rows were appended
    NothingChosen, // no category ticked and the keyword box not ticked: nothing was asked
    NoAnswer,
    LoginPage,
    Unrecognised,
    Empty,
};

// The pages of one run as they were judged; pages are counted from 1 in the order they were asked.
struct CollectSummary {
    int rows = 0;
    int pages = 0;
    int noAnswerPage = 0;     // the first page that got no answer; 0: none
    int unrecognisedPage = 0; // the first page whose format yields no row; 0: none
    bool loginPage = false;

    void Add(ListingVerdict verdict, std::size_t rows);
    CollectEnding Ending() const;
    // What went wrong, "" when nothing did: "登录已失效", "第 N 页没有得到答复", ... (GBK).
    std::string Trouble() const;
    // "采集完成：共 N 件" (with what went wrong after it), "未选择分类或关键词", "采集失败：…",
    // "采集完成：没有试用品" (GBK).
    std::string EndText() const;
};

// Whether the run's listing answers show that the platform knows the session: it gave rows, and no
// page of the run was the login page.
bool ListingShowsLogin(const CollectSummary& summary);

} // namespace collect
