#pragma once

// The trial platform on 127.0.0.1: login page, my-trials page, token, listing, pictures, item
// pages, mobile item detail, address, pre-apply and apply, all on one server and in the formats
// the program reads. Tests set the scenario through this class; every method is thread-safe.
//
// Items are generated: item id = source * 100000 + page * 1000 + index + 1 (index from 0), where
// source is the category id, or 90000000 + a 7-digit hash for a keyword. Texts are GBK unless a
// method says otherwise.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/LoopbackServer.h"

namespace testing_support {

enum class ItemPath {
    Short,    // the item page answers 302 with a Location
    Question, // the item page holds a question block
};

enum class ApplyAnswer {
    Success,
    DailyLimit,
    MissingAddress,
    UnsubmittedReport,
    AlreadyApplied,
    Failure,
};

// One item of a listing answer, as the simulator sends it.
struct ListedItem {
    long long id = 0;
    std::string title;        // as sent, numeric character references included
    std::string decodedTitle; // what those references stand for, in GBK
    std::string detailUrl;    // "//127.0.0.1:port/item/<id>.htm"
    std::string picUrl;       // "//127.0.0.1:port/pic/<id>.png"
    std::string requestNum;
    std::string totalNum;
    std::string currentPrice;
};

struct LoginCookie {
    std::string name;
    std::string value;
    bool httpOnly = false;
    bool byScript = false; // set by the page's script instead of a Set-Cookie header
};

// What an item's question page asks and what the mobile detail answers for its goods.
struct ItemQuestion {
    std::string question;
    std::string goodsId;
    std::string answer;
};

class Simulator {
public:
    using Route = std::function<RawResponse(const RecordedRequest&)>;

    // port 0: any free port. Throws std::runtime_error when the port cannot be used.
    explicit Simulator(int port = 0);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    int Port() const;
    std::string HostPort() const;                           // "127.0.0.1:port"
    std::string Url(const std::string& pathAndQuery) const; // "http://127.0.0.1:port" + path
    LoopbackServer& Server();

    // The QUORVANE_* variables that point the program at this server, and setenv of them.
    std::vector<std::pair<std::string, std::string>> Environment() const;
    void ExportEnvironment() const;

    // Recording (see LoopbackServer); RequestsTo keeps those whose path (target before "?") is `path`.
    std::vector<RecordedRequest> Requests() const;
    std::vector<RecordedRequest> RequestsTo(const std::string& path) const;
    void ClearRequests();
    void SetRecording(bool on);
    bool WaitForRequests(std::size_t n, int timeoutMs = 5000) const;
    // Called on the serving thread for every request, before it is answered.
    void SetObserver(std::function<void(const RecordedRequest&)> observer);

    // Answers every request to `path` (target before "?") with the route instead; empty route removes it.
    void SetRoute(const std::string& path, Route route);
    // Header lines added to every answer to `path`, e.g. "Set-Cookie: a=1; Path=/".
    void SetExtraHeaders(const std::string& path, std::vector<std::string> headerLines);

    // Every answer (also a held one's wait) starts this long after its request arrived; 0: at once.
    // Stop() ends the waits.
    void SetDelay(int milliseconds);

    // Holding: such requests get no answer until Release() (their connection is then closed) or Stop().
    void HoldPath(const std::string& path);
    void HoldNext(int count = 1);
    void ClearHolds();
    void Release();
    // Held answers trickle (RawResponse::trickle) instead of staying silent: a client's time-out
    // for a silent request never ends them.
    void TrickleHeld(bool on);
    int HeldClosedByClient() const;
    bool WaitForHeldClosed(int n, int timeoutMs = 5000) const;
    void Stop();

    // Login page ("/member/login.jhtml"); the domain is left out of Set-Cookie for an IP address.
    // Its cookies stand for a login: among the default ones, kLoginCookie is the one the program
    // looks for (a visitor's session lacks it).
    static constexpr const char* kLoginCookie = "cookie2";
    void SetLoginCookies(std::vector<LoginCookie> cookies);
    void SetCookieDomain(const std::string& domain);

    // Token endpoint body, sent as given (CR LF, TABs and spaces included).
    void SetToken(const std::string& body);

    // Listing.
    void SetItemsPerPage(int count);
    void SetPages(int count); // pages above this give an empty item region
    void SetCategoryPageBody(long long categoryId, int page, const std::string& body);
    void SetKeywordPageBody(const std::string& keyword, int page, const std::string& body);
    ListedItem CategoryItem(long long categoryId, int page, int index) const;
    ListedItem KeywordItem(const std::string& keyword, int page, int index) const;
    std::string CategoryPageBody(long long categoryId, int page) const; // what the listing answers

    // Item pages and apply answers.
    void SetItemPathRule(std::function<ItemPath(long long itemId)> rule); // default: odd short, even question
    void SetItemPath(long long itemId, ItemPath path);
    void SetItemQuestion(long long itemId, ItemQuestion question);
    ItemQuestion QuestionOf(long long itemId) const;
    void SetAddressId(const std::string& id); // "" answers without an id
    void SetDefaultApplyAnswer(ApplyAnswer answer);
    void SetApplyAnswer(long long itemId, ApplyAnswer answer);
    static std::string ApplyAnswerBody(ApplyAnswer answer); // the JSON object, GBK

    // Answers for SetRoute or AnswerWith, as the platform sends them when things go wrong.
    static RawResponse LoginPageAnswer();        // its login page, for a session it no longer knows
    static RawResponse VerificationPageAnswer(); // a page that asks a person to solve a captcha
    static RawResponse NoAnswer();               // the connection closes without an answer
    static RawResponse StatusAnswer(int status); // an HTTP error page with that status
    static RawResponse UnparseableListing();     // JSON of a shape the program does not know
    // Every request to `path` (target before "?") gets `answer`.
    void AnswerWith(const std::string& path, RawResponse answer);

private:
    RawResponse Answer(const RecordedRequest& request);
    RawResponse Dispatch(const RecordedRequest& request, const std::string& path, const std::string& query);
    std::string Listing(const std::string& query);
    RawResponse ItemPage(long long itemId);
    std::string MobileDetail(const std::string& query);
    std::string Apply(const RecordedRequest& request, const std::string& query);
    RawResponse LoginPage();
    std::string ListingBody(const std::string& source, long long sourceKey, int page) const;
    ListedItem MakeItem(const std::string& source, long long sourceKey, int page, int index) const;

    mutable std::mutex mutex_;
    std::function<void(const RecordedRequest&)> observer_;
    std::map<std::string, Route> routes_;
    std::map<std::string, std::vector<std::string>> extraHeaders_;
    std::set<std::string> heldPaths_;
    int holdNext_ = 0;
    bool trickleHeld_ = false;
    std::vector<LoginCookie> loginCookies_;
    std::string cookieDomain_ = "127.0.0.1";
    std::string token_ = "simtoken0123456789";
    int itemsPerPage_ = 40;
    int pages_ = 10;
    std::map<std::pair<long long, int>, std::string> categoryBodies_;
    std::map<std::pair<std::string, int>, std::string> keywordBodies_;
    std::function<ItemPath(long long)> pathRule_;
    std::map<long long, ItemPath> itemPaths_;
    std::map<long long, ItemQuestion> questions_;
    std::string addressId_ = "300100";
    ApplyAnswer defaultApply_ = ApplyAnswer::Success;
    std::map<long long, ApplyAnswer> applyAnswers_;
    int delayMs_ = 0;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::atomic<bool> ready_{false};         // server_ is set: a fixed port may be reached before that
    std::unique_ptr<LoopbackServer> server_; // last: stopped and destroyed before the scenario
};

} // namespace testing_support
