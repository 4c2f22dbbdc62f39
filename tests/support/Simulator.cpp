/*
 * Serves a fake trial platform over LoopbackServer for tests. Every request reaches Answer, which
 * takes one snapshot of the test's settings under mutex_ (delay, holds, route, extra headers and
 * observer). It then holds the connection, runs a route set by the test, or passes the request to
 * Dispatch, which picks an answer by path. Listings, item pages, mobile details and apply answers
 * are generated from item ids derived from the category or keyword, the page and the index, so
 * tests can predict them with CategoryItem and KeywordItem. Setters take mutex_ and may run while
 * connections are being served.
 */
#include "support/Simulator.h"

#include <chrono>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iconv.h>
#include <string_view>

namespace testing_support {

namespace {

// A 2x2 RGB picture.
constexpr unsigned char kPng[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49,
                                  0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02,
                                  0x00, 0x00, 0x00, 0xfd, 0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00, 0x15, 0x49, 0x44,
                                  0x41, 0x54, 0x78, 0xda, 0x63, 0xf8, 0xcf, 0xc0, 0xc0, 0xd0, 0x00, 0x24, 0x4e,
                                  0x30, 0xfc, 0xff, 0xcf, 0x00, 0x00, 0x22, 0x5c, 0x05, 0x45, 0x95, 0xc1, 0xf2,
                                  0x9c, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

constexpr const char* kMyTrialsQuery = "%2Fitem%2Fmy_try_item.htm%3Fspm%3Da1z0i.1000799.a214d7j.16.klAiFN";

// Narrow literals are GBK in this build; pages that must be UTF-8 are written as u8 literals.
std::string Utf8(const char8_t* s) {
    // The char8_t bytes are reinterpreted unchanged, so the string holds UTF-8 whatever the
    // charset of narrow literals.
    return reinterpret_cast<const char*>(s);
}

std::string Convert(const char* to, const char* from, std::string_view in) {
    iconv_t cd = iconv_open(to, from);
    // If iconv cannot convert between these charsets, the input is returned as it is.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string(in);
    // Output starts at twice the input plus 16 bytes and doubles on E2BIG. The target pointer is
    // rebuilt from written on every pass because resize may move the buffer.
    std::string out(in.size() * 2 + 16, '\0');
    char* source = const_cast<char*>(in.data());
    std::size_t sourceLeft = in.size();
    std::size_t written = 0;
    while (sourceLeft > 0) {
        char* target = out.data() + written;
        std::size_t targetLeft = out.size() - written;
        std::size_t result = iconv(cd, &source, &sourceLeft, &target, &targetLeft);
        written = out.size() - targetLeft;
        // Any result but -1 means the whole input was converted.
        if (result != static_cast<std::size_t>(-1))
            break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
        } else { // a byte the source charset does not know: keep a "?" and go on
            if (written == out.size())
                out.resize(out.size() * 2);
            // One source byte is dropped for each error: UTF-8 to GBK of "a", an invalid byte and
            // "b" yields "a?b".
            out[written++] = '?';
            ++source;
            --sourceLeft;
        }
    }
    iconv_close(cd);
    out.resize(written);
    return out;
}

// Without a '?' the whole target is the path.
std::string PathOf(const std::string& target) {
    return target.substr(0, target.find('?'));
}

std::string QueryOf(const std::string& target) {
    std::size_t mark = target.find('?');
    return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

// The raw value of the first `key` in an a=b&c=d text; nullopt when the key is absent.
std::optional<std::string> Param(std::string_view query, std::string_view key) {
    std::size_t pos = 0;
    // Using <= also checks the empty piece after a trailing '&'. A key without '=' matches with
    // the value "", so Param("a=1&b", "b") is "" and Param("a=1&a=2", "a") is "1".
    while (pos <= query.size()) {
        std::size_t end = query.find('&', pos);
        if (end == std::string_view::npos)
            end = query.size();
        std::string_view pair = query.substr(pos, end - pos);
        std::size_t eq = pair.find('=');
        if (pair.substr(0, eq) == key)
            return std::string(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        pos = end + 1;
    }
    return std::nullopt;
}

std::string PercentDecode(std::string_view s) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Only a '%' followed by two hex digits is decoded. "a%2" stays as it is, and '+' is not
        // turned into a space.
        if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

long long ToNumber(std::string_view s) {
    long long n = 0;
    // Reads leading digits only: "702005.htm" gives 702005, while "", "-5" and "abc" give 0.
    for (char c : s) {
        if (c < '0' || c > '9')
            break;
        n = n * 10 + (c - '0');
    }
    return n;
}

bool IsIpAddress(const std::string& host) {
    return !host.empty() && host.find_first_not_of("0123456789.") == std::string::npos;
}

std::vector<LoginCookie> DefaultLoginCookies() {
    // These are the login cookies until SetLoginCookies replaces them.
    return {{"_nk_", "sim_shopper", false, false},
            {"cookie2", "1f2e3d4c5b6a7988", true, false},
            {"_tb_token_", "simtb7token", false, false},
            {"sim_js", "from-script", false, true}};
}

} // namespace

// By default odd item ids get the Short path and even ids the Question page, so item 501001 is
// redirected and item 501002 shows its question.
Simulator::Simulator(int port)
    : loginCookies_(DefaultLoginCookies()),
      pathRule_([](long long id) { return id % 2 != 0 ? ItemPath::Short : ItemPath::Question; }),
      server_(std::make_unique<LoopbackServer>([this](const RecordedRequest& r) { return Answer(r); }, port)) {
    // The server is already built and may call Answer before this line. Until ready_ is set with
    // release, Answer, which reads it with acquire, replies 503 with Retry-After instead of using
    // a half-built simulator.
    ready_.store(true, std::memory_order_release);
}

Simulator::~Simulator() {
    // Stop first wakes answers still waiting out a delay, then stops the server.
    Stop();
}

int Simulator::Port() const {
    return server_->Port();
}

std::string Simulator::HostPort() const {
    return server_->HostPort();
}

std::string Simulator::Url(const std::string& pathAndQuery) const {
    return server_->Url(pathAndQuery);
}

LoopbackServer& Simulator::Server() {
    return *server_;
}

std::vector<std::pair<std::string, std::string>> Simulator::Environment() const {
    // HostPort is read outside mutex_; only cookieDomain_ needs the lock.
    std::string host = HostPort();
    std::string domain;
    {
        std::lock_guard lock(mutex_);
        domain = cookieDomain_;
    }
    // Every host variable names this one server, and the redirectURL of the login URL points here
    // too.
    return {
        {"QUORVANE_TRIAL_HOST", host},
        {"QUORVANE_LOGIN_HOST", host},
        {"QUORVANE_TOKEN_HOST", host},
        {"QUORVANE_MOBILE_DETAIL_HOST", host},
        {"QUORVANE_COOKIE_DOMAIN", domain},
        {"QUORVANE_LOGIN_URL",
         "http://" + host + "/member/login.jhtml?redirectURL=http%3A%2F%2F" + host + kMyTrialsQuery},
    };
}

void Simulator::ExportEnvironment() const {
    // setenv with overwrite 1 replaces earlier values of these names in this process.
    for (const auto& [name, value] : Environment())
        setenv(name.c_str(), value.c_str(), 1);
}

std::vector<RecordedRequest> Simulator::Requests() const {
    return server_->Requests();
}

std::vector<RecordedRequest> Simulator::RequestsTo(const std::string& path) const {
    std::vector<RecordedRequest> matching;
    for (RecordedRequest& request : server_->Requests()) {
        // Only the path is compared, so "/json/apply.do?id=5" counts as a request to
        // "/json/apply.do".
        if (PathOf(request.target) == path)
            matching.push_back(std::move(request));
    }
    return matching;
}

void Simulator::ClearRequests() {
    server_->ClearRequests();
}

void Simulator::SetRecording(bool on) {
    server_->SetRecording(on);
}

bool Simulator::WaitForRequests(std::size_t n, int timeoutMs) const {
    return server_->WaitForRequests(n, timeoutMs);
}

void Simulator::SetObserver(std::function<void(const RecordedRequest&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void Simulator::SetRoute(const std::string& path, Route route) {
    std::lock_guard lock(mutex_);
    // An empty route removes the path's route and hands the path back to Dispatch.
    if (route)
        routes_[path] = std::move(route);
    else
        routes_.erase(path);
}

void Simulator::SetExtraHeaders(const std::string& path, std::vector<std::string> headerLines) {
    std::lock_guard lock(mutex_);
    extraHeaders_[path] = std::move(headerLines);
}

void Simulator::HoldPath(const std::string& path) {
    std::lock_guard lock(mutex_);
    heldPaths_.insert(path);
}

void Simulator::HoldNext(int count) {
    std::lock_guard lock(mutex_);
    // This replaces any remaining count. Answer counts it down by one for each later request,
    // whatever its path.
    holdNext_ = count;
}

// Affects only requests that arrive from now on; connections already held are left to Release.
void Simulator::ClearHolds() {
    std::lock_guard lock(mutex_);
    heldPaths_.clear();
    holdNext_ = 0;
    trickleHeld_ = false;
}

void Simulator::Release() {
    server_->Release();
}

void Simulator::TrickleHeld(bool on) {
    std::lock_guard lock(mutex_);
    trickleHeld_ = on;
}

int Simulator::HeldClosedByClient() const {
    return server_->HeldClosedByClient();
}

bool Simulator::WaitForHeldClosed(int n, int timeoutMs) const {
    return server_->WaitForHeldClosed(n, timeoutMs);
}

void Simulator::Stop() {
    {
        std::lock_guard lock(mutex_);
        // stopping_ is set under the lock, so a delayed Answer waiting on stopped_ sees it when
        // woken and returns at once.
        stopping_ = true;
    }
    stopped_.notify_all();
    server_->Stop();
}

void Simulator::SetDelay(int milliseconds) {
    std::lock_guard lock(mutex_);
    delayMs_ = milliseconds;
}

void Simulator::SetLoginCookies(std::vector<LoginCookie> cookies) {
    std::lock_guard lock(mutex_);
    loginCookies_ = std::move(cookies);
}

void Simulator::SetCookieDomain(const std::string& domain) {
    std::lock_guard lock(mutex_);
    cookieDomain_ = domain;
}

void Simulator::SetToken(const std::string& body) {
    std::lock_guard lock(mutex_);
    token_ = body;
}

void Simulator::SetItemsPerPage(int count) {
    std::lock_guard lock(mutex_);
    itemsPerPage_ = count;
}

void Simulator::SetPages(int count) {
    std::lock_guard lock(mutex_);
    pages_ = count;
}

void Simulator::SetCategoryPageBody(long long categoryId, int page, const std::string& body) {
    std::lock_guard lock(mutex_);
    categoryBodies_[{categoryId, page}] = body;
}

void Simulator::SetKeywordPageBody(const std::string& keyword, int page, const std::string& body) {
    std::lock_guard lock(mutex_);
    keywordBodies_[{keyword, page}] = body;
}

namespace {

// A 32-bit xor-multiply hash of the keyword bytes, folded into 90000000..99999999. One keyword
// always gets the same source, and it never matches a category id below 90000000.
long long KeywordSource(const std::string& keyword) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : keyword)
        hash = (hash ^ c) * 16777619u;
    return 90000000 + hash % 10000000;
}

} // namespace

ListedItem Simulator::CategoryItem(long long categoryId, int page, int index) const {
    return MakeItem("类目" + std::to_string(categoryId), categoryId, page, index);
}

ListedItem Simulator::KeywordItem(const std::string& keyword, int page, int index) const {
    return MakeItem(keyword, KeywordSource(keyword), page, index);
}

ListedItem Simulator::MakeItem(const std::string& source, long long sourceKey, int page, int index) const {
    ListedItem item;
    // Example: category 7, page 2, index 4 gives 7*100000 + 2000 + 5 = 702005. Ids stay distinct
    // for pages below 100 and indexes below 999.
    item.id = sourceKey * 100000 + page * 1000 + index + 1;
    std::string id = std::to_string(item.id);
    std::string head = "【试用】" + source + " ";
    std::string tail = "商品 " + std::to_string(page) + "-" + std::to_string(index + 1);
    // title carries the middle characters as HTML numeric entities, as listings send them;
    // decodedTitle holds the same text with them decoded.
    item.title = head + "&#20013;&#25991;" + tail;
    item.decodedTitle = head + "中文" + tail;
    // Both URLs lack a scheme; Dispatch serves them through its /pic/ and /item/ branches.
    std::string host = "//" + HostPort();
    item.detailUrl = host + "/item/" + id + ".htm";
    item.picUrl = host + "/pic/" + id + ".png";
    // The figures follow from the id. For 702005, requestNum is 702005 % 9973 = 3895, totalNum is
    // 1 + 5 = 6, and currentPrice is 10 + 325, giving "335.50".
    item.requestNum = std::to_string(item.id % 9973);
    item.totalNum = std::to_string(1 + item.id % 20);
    item.currentPrice = std::to_string(10 + item.id % 490) + ".50";
    return item;
}

// Reads pages_ and itemsPerPage_ without locking, so callers hold mutex_, as CategoryPageBody and
// Listing do.
std::string Simulator::ListingBody(const std::string& source, long long sourceKey, int page) const {
    std::string body;
    // Pages outside 1..pages_, such as page 0 when the query has none, get an empty data array but
    // the same total.
    int count = page >= 1 && page <= pages_ ? itemsPerPage_ : 0;
    body.reserve(64 + static_cast<std::size_t>(count) * 320);
    body += "{\"success\":true,\"total\":" + std::to_string(static_cast<long long>(pages_) * itemsPerPage_) +
            ",\"page\":" + std::to_string(page) + ",\"data\":[";
    for (int i = 0; i < count; ++i) {
        ListedItem item = MakeItem(source, sourceKey, page, i);
        if (i > 0)
            body += ',';
        // Every numeric field is followed by a comma inside its item, as the platform sends them.
        body += "{\"title\": \"" + item.title + "\",\"itemDetailUrl\":\"" + item.detailUrl +
                "\",\"itemId\":" + std::to_string(item.id) + ",\"picUrl\":\"" + item.picUrl +
                "\",\"requestNum\":" + item.requestNum + ",\"totalNum\":" + item.totalNum +
                ",\"currentPrice\":" + item.currentPrice + ",\"status\":1}";
    }
    body += "]}";
    return body;
}

std::string Simulator::CategoryPageBody(long long categoryId, int page) const {
    std::lock_guard lock(mutex_);
    // A body set with SetCategoryPageBody for this category and page replaces the generated one.
    auto it = categoryBodies_.find({categoryId, page});
    if (it != categoryBodies_.end())
        return it->second;
    return ListingBody("类目" + std::to_string(categoryId), categoryId, page);
}

void Simulator::SetItemPathRule(std::function<ItemPath(long long)> rule) {
    std::lock_guard lock(mutex_);
    pathRule_ = std::move(rule);
}

void Simulator::SetItemPath(long long itemId, ItemPath path) {
    std::lock_guard lock(mutex_);
    itemPaths_[itemId] = path;
}

void Simulator::SetItemQuestion(long long itemId, ItemQuestion question) {
    std::lock_guard lock(mutex_);
    questions_[itemId] = std::move(question);
}

namespace {

ItemQuestion DefaultQuestion(long long itemId) {
    // The goods id is "6" followed by the item id; MobileDetail relies on that form to find
    // default questions.
    return {"品牌", "6" + std::to_string(itemId), "森林牌"};
}

} // namespace

ItemQuestion Simulator::QuestionOf(long long itemId) const {
    std::lock_guard lock(mutex_);
    auto it = questions_.find(itemId);
    return it != questions_.end() ? it->second : DefaultQuestion(itemId);
}

void Simulator::SetAddressId(const std::string& id) {
    std::lock_guard lock(mutex_);
    addressId_ = id;
}

void Simulator::SetDefaultApplyAnswer(ApplyAnswer answer) {
    std::lock_guard lock(mutex_);
    defaultApply_ = answer;
}

void Simulator::SetApplyAnswer(long long itemId, ApplyAnswer answer) {
    std::lock_guard lock(mutex_);
    applyAnswers_[itemId] = answer;
}

std::string Simulator::ApplyAnswerBody(ApplyAnswer answer) {
    switch (answer) {
    case ApplyAnswer::Success:
        return "{\"isSuccess\":true,\"message\":\"申请成功，请耐心等待审核\",\"data\":{\"status\":1}}";
    case ApplyAnswer::DailyLimit:
        return "{\"isSuccess\":false,\"message\":\"您今天申请的次数已经达到上限，请明天再来\"}";
    case ApplyAnswer::MissingAddress:
        return "{\"isSuccess\":false,\"message\":\"请先完善收货地址中的省份信息\"}";
    case ApplyAnswer::UnsubmittedReport:
        return "{\"isSuccess\":false,\"message\":\"您有未及时提交的试用报告，暂时不能申请\"}";
    case ApplyAnswer::AlreadyApplied:
        return "{\"isSuccess\":false,\"message\":\"您已经申请过该试用品\"}";
    case ApplyAnswer::Failure:
        return "{\"isSuccess\":false,\"message\":\"活动太火爆了，请稍后再试\"}";
    }
    return {};
}

RawResponse Simulator::Answer(const RecordedRequest& request) {
    if (!ready_.load(std::memory_order_acquire))
        return LoopbackServer::Make(503, "starting", {"Retry-After: 1"});
    std::string path = PathOf(request.target);
    std::string query = QueryOf(request.target);

    Route route;
    std::function<void(const RecordedRequest&)> observer;
    std::vector<std::string> extra;
    bool hold = false;
    bool trickle = false;
    {
        // wait_for releases mutex_ while it waits, so setters and other connections go on
        // meanwhile, and Stop cuts the delay short. All settings below are copied in this one
        // locked step.
        std::unique_lock lock(mutex_);
        // Each connection has a thread of its own, so one delayed answer holds up no other.
        if (delayMs_ > 0)
            stopped_.wait_for(lock, std::chrono::milliseconds(delayMs_), [this] { return stopping_; });
        observer = observer_;
        // A request uses up one HoldNext count even when its path is held as well.
        if (holdNext_ > 0) {
            --holdNext_;
            hold = true;
        }
        hold = hold || heldPaths_.count(path) != 0;
        trickle = trickleHeld_;
        auto routeIt = routes_.find(path);
        if (routeIt != routes_.end())
            route = routeIt->second;
        auto extraIt = extraHeaders_.find(path);
        if (extraIt != extraHeaders_.end())
            extra = extraIt->second;
    }
    // The observer runs outside mutex_, so it may call setters. It sees every request, including
    // those that are held or routed.
    if (observer)
        observer(request);
    // A held answer carries no bytes, only the hold and trickle flags for the server.
    if (hold) {
        RawResponse held;
        held.hold = true;
        held.trickle = trickle;
        return held;
    }
    // A route replaces Dispatch and gets no extra headers.
    if (route)
        return route(request);

    RawResponse response = Dispatch(request, path, query);
    if (!extra.empty()) {
        std::string lines;
        for (const std::string& line : extra)
            lines += line + "\r\n";
        // The lines go right after the first CRLF, that is after the first line and before the
        // headers Make wrote.
        response.bytes.insert(response.bytes.find("\r\n") + 2, lines);
    }
    return response;
}

RawResponse Simulator::Dispatch(const RecordedRequest& request, const std::string& path, const std::string& query) {
    const std::string gbkJson = "Content-Type: application/json;charset=GBK";

    if (path == "/json/ajax_get_item_list.htm")
        return LoopbackServer::Make(200, Listing(query), {gbkJson});
    // Every picture id gets the same bytes.
    if (path.starts_with("/pic/"))
        return LoopbackServer::Make(200, std::string(reinterpret_cast<const char*>(kPng), sizeof kPng),
                                    {"Content-Type: image/png"});
    // The first matching path wins. This page must be checked before the general /item/ branch,
    // which would read it as item 0.
    if (path == "/item/my_try_item.htm") {
        std::string page = Utf8(u8"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>我的试用</title></head>"
                                u8"<body><h1>我的试用</h1><p>已登录模拟试用平台。请点击下方按钮载入主窗口。</p>"
                                u8"</body></html>");
        return LoopbackServer::Make(200, page, {"Content-Type: text/html;charset=utf-8"});
    }
    // substr(6) drops "/item/", so "/item/702005.htm" gives item 702005.
    if (path.starts_with("/item/") && path.ends_with(".htm"))
        return ItemPage(ToNumber(std::string_view(path).substr(6)));
    // This is the target of the Short path's redirect; it only echoes the id.
    if (path == "/item.htm") {
        std::string id = Param(query, "id").value_or("");
        std::string page = "<!DOCTYPE html><html><head><meta charset=\"gbk\"><title>宝贝详情</title></head><body>"
                           "<h1>宝贝 " +
                           id + "</h1></body></html>";
        return LoopbackServer::Make(200, page, {"Content-Type: text/html;charset=GBK"});
    }
    if (path == "/cache/wdetail/5.0/")
        return LoopbackServer::Make(200, MobileDetail(query), {"Content-Type: application/json;charset=UTF-8"});
    if (path == "/json/token.htm") {
        std::lock_guard lock(mutex_);
        return LoopbackServer::Make(200, token_, {"Content-Type: text/html;charset=GBK"});
    }
    if (path == "/json/ajaxGetUserAddress.htm") {
        std::string id;
        {
            std::lock_guard lock(mutex_);
            id = addressId_;
        }
        // With no address id set, addressList is empty.
        std::string list = id.empty() ? std::string()
                                      : "{\"id\":" + id +
                                            ",\"fullName\":\"张三\",\"province\":\"浙江省\","
                                            "\"city\":\"杭州市\",\"isDefault\":true}";
        return LoopbackServer::Make(200, "{\"isSuccess\":true,\"addressList\":[" + list + "]}", {gbkJson});
    }
    // Pre-apply always succeeds; the answer chosen by the test comes from apply.do.
    if (path == "/json/pre_apply.do")
        return LoopbackServer::Make(200, "{\"isSuccess\":true,\"message\":\"\",\"data\":{}}", {gbkJson});
    if (path == "/json/apply.do")
        return LoopbackServer::Make(200, Apply(request, query), {gbkJson});
    if (path == "/member/login.jhtml")
        return LoginPage();
    return LoopbackServer::Make(404, "<html><body>404 Not Found</body></html>", {"Content-Type: text/html"});
}

std::string Simulator::Listing(const std::string& query) {
    // A missing page reads as 0 and yields an empty listing. Any o_cat_id, even an empty one
    // (category 0), selects the category listing over q.
    int page = static_cast<int>(ToNumber(Param(query, "page").value_or("")));
    if (std::optional<std::string> category = Param(query, "o_cat_id"))
        return CategoryPageBody(ToNumber(*category), page);
    std::string keyword = PercentDecode(Param(query, "q").value_or(""));
    std::string charset = Param(query, "_input_charset").value_or("");
    // UTF-8 keywords are converted to GBK, the charset of narrow literals. They then match keys
    // set by SetKeywordPageBody and hash to the same source as KeywordItem.
    if (charset == "utf-8" || charset == "UTF-8")
        keyword = Convert("GBK", "UTF-8", keyword);
    std::lock_guard lock(mutex_);
    auto it = keywordBodies_.find({keyword, page});
    return it != keywordBodies_.end() ? it->second : ListingBody(keyword, KeywordSource(keyword), page);
}

RawResponse Simulator::ItemPage(long long itemId) {
    std::optional<ItemPath> chosen;
    std::function<ItemPath(long long)> rule;
    {
        std::lock_guard lock(mutex_);
        auto it = itemPaths_.find(itemId);
        if (it != itemPaths_.end())
            chosen = it->second;
        rule = pathRule_;
    }
    // A per-item path set with SetItemPath wins over the rule, and the rule is called outside
    // mutex_.
    ItemPath path = chosen ? *chosen : rule(itemId);
    std::string id = std::to_string(itemId);
    if (path == ItemPath::Short) {
        return LoopbackServer::Make(302, "<html><body>Moved</body></html>",
                                    {"Location: " + Url("/item.htm?id=" + id), "Content-Type: text/html"});
    }
    // QuestionOf takes mutex_ itself, so it runs after the block above has released it.
    ItemQuestion question = QuestionOf(itemId);
    // The question's link carries its goods id, which is the key MobileDetail matches on.
    std::string page = "<!DOCTYPE html><html><head><meta charset=\"gbk\"><title>免费试用 " + id +
                       "</title></head><body>\n<div class=\"item-info\"><h1>试用品 " + id +
                       "</h1></div>\n<div class=\"question\" data-spm=\"q1\"><p class=\"tip\">申请前请回答问题：</p>"
                       "<a href=\"" +
                       Url("/item.htm?id=" + question.goodsId + "&x=1") + "\" target=\"_blank\">问题：<em>" +
                       question.question +
                       "</em> 答案请到宝贝详情页查找</a></div>\n<div class=\"apply\"><button>申请试用</button></div>"
                       "\n</body></html>";
    return LoopbackServer::Make(200, page, {"Content-Type: text/html;charset=GBK"});
}

std::string Simulator::MobileDetail(const std::string& query) {
    std::string goodsId = Param(query, "id").value_or("");
    std::optional<ItemQuestion> match;
    {
        std::lock_guard lock(mutex_);
        // Questions set by SetItemQuestion are searched first, by goods id.
        for (const auto& [itemId, question] : questions_) {
            if (question.goodsId == goodsId) {
                match = question;
                break;
            }
        }
    }
    // Otherwise a goods id of the default form "6<digits>" is traced back to its item: "6702005"
    // gives item 702005. That item's question is used only if its goods id is still "6702005", so
    // an item with its own question set is not matched under the default id.
    if (!match && goodsId.size() > 1 && goodsId[0] == '6' &&
        goodsId.find_first_not_of("0123456789") == std::string::npos) {
        long long itemId = ToNumber(goodsId.substr(1));
        ItemQuestion question = QuestionOf(itemId);
        if (question.goodsId == goodsId)
            match = question;
    }
    // Every answer carries the first property; the matched question's name and answer follow only
    // when one matched.
    std::string props = "{\"name\":\"产地\",\"value\":\"中国大陆\"}";
    if (match)
        props += ",{\"name\":\"" + match->question + "\",\"value\":\"" + match->answer + "\"}";
    std::string gbk = "{\"api\":\"wdetail\",\"v\":\"5.0\",\"ret\":[\"SUCCESS::调用成功\"],\"data\":{\"itemInfoModel\":"
                      "{\"itemId\":\"" +
                      goodsId + "\",\"title\":\"试用宝贝\"},\"props\":[" + props + "]}}";
    // The body is built from narrow GBK literals and sent as UTF-8 to fit its content type.
    return Convert("UTF-8", "GBK", gbk);
}

std::string Simulator::Apply(const RecordedRequest& request, const std::string& query) {
    bool post = request.method == "POST";
    // POST reads itemId from the form body, while any other method reads id from the query. A
    // missing or non-numeric id becomes 0.
    std::string itemText = post ? Param(request.body, "itemId").value_or("") : Param(query, "id").value_or("");
    long long itemId = ToNumber(itemText);
    ApplyAnswer answer;
    {
        std::lock_guard lock(mutex_);
        auto it = applyAnswers_.find(itemId);
        // An answer set for this item wins; otherwise defaultApply_ is used.
        answer = it != applyAnswers_.end() ? it->second : defaultApply_;
    }
    std::string body = ApplyAnswerBody(answer);
    std::optional<std::string> callback = Param(query, "callback");
    // Only a non-POST request with a callback parameter gets the body wrapped as callback(body).
    return !post && callback ? *callback + "(" + body + ")" : body;
}

namespace {

// The given cookie script runs before the submit handler is attached. The handler sends the
// browser to redirectURL or, without one, to /item/my_try_item.htm.
std::string LoginPageHtml(const std::string& script) {
    return Utf8(u8"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>登录 - 模拟试用平台</title></head><body>\n"
                u8"<h1>模拟登录</h1><p>这是测试用的模拟平台，登录 Cookie 已经写入。</p>\n"
                u8"<form id=\"login-form\"><input name=\"user\" value=\"sim_shopper\"> "
                u8"<input type=\"password\" name=\"password\" value=\"sim\"> "
                u8"<button type=\"submit\" id=\"login-button\">登录</button></form>\n<script>\n") +
           script +
           "document.getElementById('login-form').addEventListener('submit', function (e) {\n"
           "  e.preventDefault();\n"
           "  var target = new URLSearchParams(location.search).get('redirectURL');\n"
           "  location.href = target || '/item/my_try_item.htm';\n"
           "});\n</script>\n</body></html>";
}

} // namespace

RawResponse Simulator::LoginPageAnswer() {
    // Unlike LoginPage, this page has no Set-Cookie headers and no cookie script.
    return LoopbackServer::Make(200, LoginPageHtml({}), {"Content-Type: text/html;charset=utf-8"});
}

RawResponse Simulator::VerificationPageAnswer() {
    const std::string page = Utf8(u8"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>安全验证</title></head>"
                                  u8"<body><div id=\"captcha\"><p>请输入验证码后继续</p><img src=\"/captcha.png\">"
                                  u8"<input name=\"code\"></div></body></html>");
    return LoopbackServer::Make(200, page, {"Content-Type: text/html;charset=utf-8"});
}

RawResponse Simulator::NoAnswer() {
    // Carries only the close flag and no bytes.
    RawResponse answer;
    answer.close = true;
    return answer;
}

RawResponse Simulator::StatusAnswer(int status) {
    return LoopbackServer::Make(status, "<html><body>" + std::to_string(status) + "</body></html>",
                                {"Content-Type: text/html"});
}

RawResponse Simulator::UnparseableListing() {
    // The body is valid JSON but lacks the data array of generated listings.
    return LoopbackServer::Make(200, "{\"success\":true,\"result\":{\"items\":[{\"id\":1,\"name\":\"x\"}]}}",
                                {"Content-Type: application/json;charset=GBK"});
}

void Simulator::AnswerWith(const std::string& path, RawResponse answer) {
    // The route returns the same copied answer to every request on the path.
    SetRoute(path, [answer = std::move(answer)](const RecordedRequest&) { return answer; });
}

RawResponse Simulator::LoginPage() {
    std::vector<LoginCookie> cookies;
    std::string domain;
    {
        std::lock_guard lock(mutex_);
        cookies = loginCookies_;
        domain = cookieDomain_;
    }
    bool hostOnly = domain.empty() || IsIpAddress(domain);
    std::vector<std::string> headers = {"Content-Type: text/html;charset=utf-8", "Cache-Control: no-store"};
    std::string script;
    // Each cookie becomes either a document.cookie line in the page's script or a Set-Cookie
    // header; HttpOnly appears only on headers.
    for (const LoginCookie& cookie : cookies) {
        if (cookie.byScript) {
            script += "document.cookie = \"" + cookie.name + "=" + cookie.value + "; path=/" +
                      (hostOnly ? "" : "; domain=" + domain) + "\";\n";
            continue;
        }
        headers.push_back("Set-Cookie: " + cookie.name + "=" + cookie.value + "; Path=/" +
                          (hostOnly ? "" : "; Domain=" + domain) + (cookie.httpOnly ? "; HttpOnly" : ""));
    }
    return LoopbackServer::Make(200, LoginPageHtml(script), headers);
}

} // namespace testing_support
