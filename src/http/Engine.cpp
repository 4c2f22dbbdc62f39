#include "http/Engine.h"

#include <curl/curl.h>
#include <libpsl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "http/CookieStore.h"
#include "http/UrlParts.h"
#include "text/GbkText.h"
#include "text/TextBetween.h"

namespace http {

const char* const kDefaultAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

std::string RequestAgent(std::string_view headers) {
    if (!text::Contains(headers, "User-Agent:", true)) {
        return kDefaultAgent;
    }
    std::string agent = text::Trim(text::TextBetween(headers, "User-Agent:", "\r\n"));
    if (agent.empty()) {
        agent = ValueAfterColon(headers);
    }
    return agent;
}

std::string CompleteHeaders(std::string_view headers, std::string_view url, std::string_view cookies) {
    std::string block(headers);
    if (block.empty()) {
        block = "Accept: */*";
    } else if (!text::Contains(block, "Accept:")) {
        block += "\r\nAccept: */*";
    }
    if (!text::Contains(block, "Referer:")) {
        block += "\r\nReferer: ";
        block += url;
    }
    if (!text::Contains(block, "Accept-Language:")) {
        block += "\r\nAccept-Language: zh-cn";
    }
    if (!text::Contains(block, "Content-Type:")) {
        block += "\r\nContent-Type: application/x-www-form-urlencoded";
    }
    if (!cookies.empty()) {
        block += "\r\nCookie: ";
        block += cookies;
    }
    return block;
}

std::optional<std::string> HeaderLines(std::initializer_list<HeaderField> fields) {
    const std::string_view lineEnds("\r\n\0", 3);
    std::string block;
    for (const HeaderField& field : fields) {
        if (field.name.empty() || field.name.find_first_of(lineEnds) != std::string_view::npos ||
            field.name.find(':') != std::string_view::npos ||
            field.value.find_first_of(lineEnds) != std::string_view::npos) {
            return std::nullopt;
        }
        if (!block.empty()) {
            block += "\r\n";
        }
        block += field.name;
        block += ": ";
        block += field.value;
    }
    return block;
}

std::string NormaliseSetCookie(std::string_view block) {
    return text::Replace(block, "Set-Cookie", "Set-Cookie", 1, -1, false);
}

std::string CollectResponseCookies(std::string_view block) {
    std::string cookies;
    for (const std::string& line : text::Split(block, "\r\n")) {
        if (!text::Contains(line, "Set-Cookie")) {
            continue;
        }
        std::string pair;
        if (text::Contains(line, ";")) {
            pair = text::Trim(text::TextBetween(line, "Set-Cookie:", ";"));
        } else {
            pair = text::Trim(text::Replace(line, "Set-Cookie:", "", 1, -1, false));
        }
        // Such a cookie is ignored whole, as the store ignores it: it would reach a request line.
        const bool control = std::any_of(pair.begin(), pair.end(), [](char ch) {
            const auto c = static_cast<unsigned char>(ch);
            return c <= 0x08 || (c >= 0x0A && c <= 0x1F) || c == 0x7F;
        });
        if (control) {
            continue;
        }
        cookies += pair;
        cookies += "; ";
    }
    if (cookies.size() >= 2) {
        cookies.resize(cookies.size() - 2);
    }
    return cookies;
}

namespace {

constexpr long kConnectTimeoutSeconds = 60;
// A request that receives nothing for this long has failed.
constexpr long kStallSeconds = 30;
constexpr int kMaxRedirects = 10;
// What a caller finds in responseHeaders after a failed send.
constexpr std::size_t kBlankHeaderBlock = 5000;
constexpr int kPollTimeoutMs = 1000;

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text::ToLowerAscii(text.substr(0, prefix.size())) == prefix;
}

std::string TrimWhitespace(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One easy and one multi handle per thread: connections stay open from one call to the next on
// the same thread, and no handle is ever used by two threads.
class CurlHandles {
public:
    CurlHandles() {
        GlobalInit();
        easy_ = curl_easy_init();
        multi_ = curl_multi_init();
    }
    ~CurlHandles() {
        if (multi_) {
            curl_multi_cleanup(multi_);
        }
        if (easy_) {
            curl_easy_cleanup(easy_);
        }
    }
    CurlHandles(const CurlHandles&) = delete;
    CurlHandles& operator=(const CurlHandles&) = delete;

    CURL* Easy() const { return easy_; }
    CURLM* Multi() const { return multi_; }
    bool Valid() const { return easy_ && multi_; }

private:
    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;
};

CurlHandles& ThreadHandles() {
    thread_local CurlHandles handles;
    return handles;
}

struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistFree>;

bool Append(HeaderList& list, const std::string& line) {
    curl_slist* head = curl_slist_append(list.get(), line.c_str());
    if (!head) {
        return false;
    }
    if (!list) {
        list.reset(head);
    }
    return true;
}

// libcurl leaves out a custom line whose value is blank; written as "Name;" it is sent as "Name:".
std::string WireLine(std::string_view line) {
    const auto colon = line.find(':');
    if (colon != std::string_view::npos && colon > 0 &&
        line.find_first_not_of(" \t", colon + 1) == std::string_view::npos) {
        return std::string(line.substr(0, colon)) + ";";
    }
    return std::string(line);
}

// The agent read from the caller's lines can span several of them; only its first line is sent,
// so the caller's text can never add header lines of its own.
std::string AgentLine(std::string_view agent) {
    agent = agent.substr(0, agent.find_first_of("\r\n"));
    return agent.empty() ? std::string("User-Agent;") : "User-Agent: " + std::string(agent);
}

struct Target {
    std::string url;
    bool secure = false;
};

bool UsableUrl(const std::string& url) {
    CURLU* parsed = curl_url();
    if (!parsed) {
        return false;
    }
    const CURLUcode rc = curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_DISALLOW_USER | CURLU_PATH_AS_IS);
    curl_url_cleanup(parsed);
    return rc == CURLUE_OK;
}

// The address is taken apart as the program's own URL routines do; an address libcurl cannot use
// at all (another scheme, no host, a bad host or port) gives no target and no request is made.
std::optional<Target> FirstTarget(std::string_view url) {
    Target target;
    if (StartsWithIgnoringCase(url, "https://")) {
        target.secure = true;
    } else if (!StartsWithIgnoringCase(url, "http://") && url.find("://") != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string host = UrlHost(url);
    int port = UrlPort(url);
    const int defaultPort = target.secure ? 443 : 80;
    if (port == 0) {
        port = defaultPort;
    }
    if (host.empty() || port < 0 || port > 65535) {
        return std::nullopt;
    }
    target.url = target.secure ? "https://" : "http://";
    target.url += host;
    if (port != defaultPort) {
        target.url += ":" + std::to_string(port);
    }
    // Bytes libcurl refuses in an address (spaces, control bytes) go out percent-encoded.
    static constexpr char hex[] = "0123456789ABCDEF";
    for (unsigned char c : UrlPath(url)) {
        if (c <= 0x20 || c == 0x7F) {
            target.url += '%';
            target.url += hex[c >> 4];
            target.url += hex[c & 0xF];
        } else {
            target.url += static_cast<char>(c);
        }
    }
    if (!UsableUrl(target.url)) {
        return std::nullopt;
    }
    return target;
}

bool IsHttpUrl(std::string_view url) {
    return StartsWithIgnoringCase(url, "http://") || StartsWithIgnoringCase(url, "https://");
}

const psl_ctx_t* PublicSuffixes() {
    static const psl_ctx_t* psl = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    return psl;
}

// An explicit cookie text follows a redirect only within the site it was given for.
bool SameSite(const std::string& a, const std::string& b) {
    if (a == b) {
        return true;
    }
    const psl_ctx_t* psl = PublicSuffixes();
    if (!psl) {
        return false;
    }
    const char* siteA = psl_registrable_domain(psl, a.c_str());
    const char* siteB = psl_registrable_domain(psl, b.c_str());
    return siteA && siteB && std::string_view(siteA) == std::string_view(siteB);
}

// Cookies that answers set during one request reach the store only when the request is not
// cancelled; until then later hops of a redirect see them through a scratch copy of the store.
// A flood of Set-Cookie lines is long work: the cancel token is asked after every line, and each
// step says false when it stopped for it.
class StoreCookies {
public:
    StoreCookies(CookieStore* store, CancelToken* cancel) : store_(store), cancel_(cancel) {}

    bool HeaderFor(const std::string& url, std::string& header) {
        header.clear();
        if (!store_) {
            return true;
        }
        if (pending_.empty()) {
            header = store_->CookieHeader(url);
            return true;
        }
        if (!scratch_) {
            scratch_ = std::make_unique<CookieStore>();
            for (const Cookie& cookie : store_->All()) {
                if (Cancelled()) {
                    return false;
                }
                scratch_->Upsert(cookie);
            }
        }
        for (; applied_ < pending_.size(); ++applied_) {
            if (Cancelled()) {
                return false;
            }
            scratch_->SetFromHeader(pending_[applied_].first, pending_[applied_].second);
        }
        header = scratch_->CookieHeader(url);
        return true;
    }

    bool Add(const std::string& url, const std::vector<std::string>& lines) {
        if (!store_) {
            return true;
        }
        for (std::size_t i = 1; i < lines.size(); ++i) {
            if (Cancelled()) {
                return false;
            }
            const std::string& line = lines[i];
            const auto colon = line.find(':');
            if (colon != std::string::npos &&
                text::ToLowerAscii(TrimWhitespace(line.substr(0, colon))) == "set-cookie") {
                pending_.emplace_back(url, TrimWhitespace(std::string_view(line).substr(colon + 1)));
            }
        }
        return true;
    }

    // A cancel in the middle leaves the lines stored so far: the answers did arrive.
    bool Commit() {
        for (const auto& [url, value] : pending_) {
            if (Cancelled()) {
                return false;
            }
            store_->SetFromHeader(url, value);
        }
        return true;
    }

private:
    bool Cancelled() const { return cancel_ && cancel_->IsCancelled(); }

    CookieStore* store_;
    CancelToken* cancel_;
    std::vector<std::pair<std::string, std::string>> pending_;
    std::unique_ptr<CookieStore> scratch_;
    std::size_t applied_ = 0;
};

struct Answer {
    CURLcode result = CURLE_OK;
    bool cancelled = false;
    long status = 0;
    std::string redirect;
    // The final answer's status line and header lines, without line ends.
    std::vector<std::string> lines;
    bool headersComplete = false;
    std::string body;
    std::size_t kept = 0; // header and body bytes taken, against kMaxAnswerBytes
};

// Counts `bytes` more of the answer against its cap; false once the cap would be passed.
bool Keep(Answer* answer, std::size_t bytes) {
    if (bytes > kMaxAnswerBytes - answer->kept) {
        return false;
    }
    answer->kept += bytes;
    return true;
}

// Returning anything but the size given aborts the transfer, which then fails; no exception may
// pass back into libcurl.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    try {
        auto* answer = static_cast<Answer*>(user);
        const std::size_t bytes = size * count;
        if (!Keep(answer, bytes)) {
            return 0;
        }
        answer->body.append(data, bytes);
        return bytes;
    } catch (...) {
        return 0;
    }
}

void TakeHeaderLine(Answer* answer, std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    // A status line starts a new block (after an interim 1xx answer); lines after the empty line
    // that ends a block are trailers and are left out.
    if (line.starts_with("HTTP/")) {
        answer->lines.assign(1, std::string(line));
        answer->headersComplete = false;
    } else if (line.empty()) {
        answer->headersComplete = !answer->lines.empty();
    } else if (!answer->headersComplete && !answer->lines.empty()) {
        answer->lines.emplace_back(line);
    }
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    try {
        auto* answer = static_cast<Answer*>(user);
        const std::size_t bytes = size * count;
        if (!Keep(answer, bytes)) {
            return 0;
        }
        TakeHeaderLine(answer, std::string_view(data, bytes));
        return bytes;
    } catch (...) {
        return 0;
    }
}

struct Hop {
    std::string url;
    bool post = false;
    const std::string* body = nullptr;
    const curl_slist* headers = nullptr;
    std::string proxy;
};

Answer Exchange(const CurlHandles& handles, const Hop& hop, CancelToken* cancel) {
    Answer answer;
    CURL* easy = handles.Easy();
    CURLM* multi = handles.Multi();
    // A reset clears every option of the last request but keeps its open connections.
    curl_easy_reset(easy);
    curl_easy_setopt(easy, CURLOPT_URL, hop.url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_DISALLOW_USERNAME_IN_URL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    // An empty proxy also keeps the environment's proxy variables out.
    curl_easy_setopt(easy, CURLOPT_PROXY, hop.proxy.c_str());
    if (!hop.proxy.empty()) {
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    }
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, hop.headers);
    if (hop.post) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body->size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, hop.body->data());
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &answer);

    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
        answer.result = CURLE_FAILED_INIT;
        return answer;
    }
    int running = 1;
    answer.result = CURLE_RECV_ERROR;
    while (true) {
        if (cancel && cancel->IsCancelled()) {
            answer.cancelled = true;
            break;
        }
        if (curl_multi_perform(multi, &running) != CURLM_OK || running == 0) {
            break;
        }
        curl_multi_poll(multi, nullptr, 0, kPollTimeoutMs, nullptr);
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
            answer.result = message->data.result;
        }
    }
    if (!answer.cancelled && answer.result == CURLE_OK) {
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answer.status);
        char* redirect = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect) {
            answer.redirect = redirect;
        }
    }
    // Taken off before it finished, the transfer's connection is closed rather than kept.
    curl_multi_remove_handle(multi, easy);
    return answer;
}

std::string JoinBlock(const std::vector<std::string>& lines) {
    std::string block;
    for (const std::string& line : lines) {
        block += line;
        block += "\r\n";
    }
    block += "\r\n";
    return block;
}

class CancelRegistration {
public:
    CancelRegistration(CancelToken* token, CURLM* multi) : token_(token) {
        registered_ = token_ && token_->Register([multi] { curl_multi_wakeup(multi); });
    }
    ~CancelRegistration() {
        if (registered_) {
            token_->Unregister();
        }
    }
    CancelRegistration(const CancelRegistration&) = delete;
    CancelRegistration& operator=(const CancelRegistration&) = delete;

    bool Refused() const { return token_ && !registered_; }

private:
    CancelToken* token_;
    bool registered_ = false;
};

// CR, LF or NUL on a header line would end it early or start lines of the sender's choosing.
bool HoldsLineBreak(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Whether every line the request's texts put into its header block is whole: the caller's lines
// (CR LF between them), the cookie text, and the address when it becomes the Referer line.
bool HeaderTextsAreWhole(const Request& request) {
    for (const std::string& line : text::Split(request.headers, "\r\n")) {
        if (HoldsLineBreak(line)) {
            return false;
        }
    }
    if (request.cookiesSupplied && HoldsLineBreak(request.cookies)) {
        return false;
    }
    return text::Contains(request.headers, "Referer:") || !HoldsLineBreak(request.url);
}

// Browsers send no Referer from a secure address to a plain one: a redirect hop to http:// leaves
// a Referer naming an https:// address behind.
bool RefererDowngrades(std::string_view line, bool plainHop) {
    const std::string trimmed = TrimWhitespace(line);
    if (!plainHop || !StartsWithIgnoringCase(trimmed, "referer:")) {
        return false;
    }
    return StartsWithIgnoringCase(TrimWhitespace(std::string_view(trimmed).substr(trimmed.find(':') + 1)), "https://");
}

bool IsFollowedRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

Response Send(const Request& request) {
    Response response;
    const std::optional<Target> target = FirstTarget(request.url);
    if (!target) {
        return response;
    }
    CurlHandles& handles = ThreadHandles();
    if (!handles.Valid()) {
        return response;
    }
    CancelRegistration registration(request.cancel, handles.Multi());
    if (registration.Refused()) {
        response.cancelled = true;
        return response;
    }

    // Refused before anything is sent, whatever put the break there; the cookie text and the
    // address are looked at before they are joined into the block.
    bool failed = !HeaderTextsAreWhole(request);
    const bool post = request.method == 1;
    const std::string block =
        CompleteHeaders(request.headers, request.url, request.cookiesSupplied ? request.cookies : std::string());
    const std::string body = post ? (request.postBytes.empty() ? request.postText : request.postBytes) : std::string();
    const std::vector<std::string> blockLines = text::Split(block, "\r\n");
    const std::string agentLine = AgentLine(RequestAgent(request.headers));
    const std::string originalHost = UrlHost(target->url);
    const int originalPort = UrlPort(target->url);

    CookieStore* store = nullptr;
    if (!request.cookiesSupplied) {
        store = request.store ? request.store : &CookieStore::Shared();
    }
    StoreCookies storeCookies(store, request.cancel);

    Hop hop;
    hop.url = target->url;
    hop.post = post;
    hop.body = &body;
    Answer answer;
    bool sameSite = true;
    std::string storeLine;
    for (int redirects = 0; !failed; ++redirects) {
        if (request.cancel && request.cancel->IsCancelled()) {
            response.cancelled = true;
            return response;
        }
        const bool plainHop = StartsWithIgnoringCase(hop.url, "http://");
        // A proxy given for a plain address serves plain hops only.
        hop.proxy = (target->secure || plainHop) ? request.proxy : std::string();
        const std::string hopHost = UrlHost(hop.url);
        sameSite = redirects == 0 || SameSite(originalHost, hopHost);
        // The caller's Host line names the first host; another host gets its own from libcurl.
        const bool firstHost = redirects == 0 || (hopHost == originalHost && UrlPort(hop.url) == originalPort);

        HeaderList headers;
        bool built = Append(headers, agentLine);
        for (const std::string& line : blockLines) {
            // Another site gets neither the cookie text nor the Referer (which may carry the
            // address's query, a token among it).
            if ((!sameSite && StartsWithIgnoringCase(line, "cookie:")) ||
                (!sameSite && StartsWithIgnoringCase(TrimWhitespace(line), "referer:")) ||
                (redirects > 0 && RefererDowngrades(line, plainHop)) ||
                (!firstHost && StartsWithIgnoringCase(TrimWhitespace(line), "host:"))) {
                continue;
            }
            built = built && Append(headers, WireLine(line));
        }
        if (!storeCookies.HeaderFor(hop.url, storeLine)) {
            response.cancelled = true;
            return response;
        }
        if (HoldsLineBreak(storeLine)) {
            failed = true;
            break;
        }
        if (!storeLine.empty()) {
            built = built && Append(headers, "Cookie: " + storeLine);
        }
        // Keep out the lines libcurl would add itself when the block lacks them.
        for (const char* suppressed : {"Accept:", "Expect:", "Content-Type:", "Proxy-Connection:"}) {
            built = built && Append(headers, suppressed);
        }
        if (!built) {
            failed = true;
            break;
        }
        hop.headers = headers.get();

        answer = Exchange(handles, hop, request.cancel);
        if (answer.cancelled) {
            response.cancelled = true;
            return response;
        }
        if (answer.headersComplete && !storeCookies.Add(hop.url, answer.lines)) {
            response.cancelled = true;
            return response;
        }
        // A header block the server cut short by closing is no answer.
        if (answer.result != CURLE_OK || !answer.headersComplete) {
            failed = true;
            break;
        }
        // A redirect that cannot be followed (limit reached, another scheme) is the answer.
        if (request.noRedirect || redirects >= kMaxRedirects || !IsFollowedRedirect(answer.status) ||
            !IsHttpUrl(answer.redirect)) {
            break;
        }
        if (answer.status == 303 || ((answer.status == 301 || answer.status == 302) && hop.post)) {
            hop.post = false;
        }
        hop.url = answer.redirect;
    }
    if (store && !storeCookies.Commit()) {
        response.cancelled = true;
        return response;
    }

    response.opened = true;
    response.sentHeaders = block;
    response.postBytes = post ? body : std::string();
    if (failed) {
        response.failed = true;
        response.responseHeaders.assign(kBlankHeaderBlock, ' ');
        return response;
    }
    response.status = answer.status;
    response.body = std::move(answer.body);
    response.responseHeaders = NormaliseSetCookie(JoinBlock(answer.lines));
    response.responseCookies = CollectResponseCookies(response.responseHeaders);
    response.foreignSite = !sameSite;
    return response;
}

} // namespace http
