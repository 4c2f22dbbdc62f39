/*
 * Keeps the cookies of HTTP responses and builds the Cookie header for requests. Parse turns one
 * Set-Cookie value, read against the request's URL, into a cookie or nothing. Put stores it under
 * the store's mutex in an Index, which links each cookie into a use-ordered list, a per-domain
 * bucket and, when it has an expiry, an expiry map. Put returns the additions and removals it
 * made, and these reach listeners only after the store's lock is released. Listeners run under a
 * separate lock, which a listener of the same store skips when it calls back in on its own thread.
 * CookieHeader collects the matching cookies, marks them used and orders them.
 */
#include "http/CookieStore.h"

#include "http/CookieText.h"

#include <arpa/inet.h>
#include <libpsl.h>

#include <algorithm>
#include <array>
#include <limits>
#include <list>
#include <map>
#include <unordered_map>
#include <utility>

namespace http {

namespace {

using TimePoint = std::chrono::system_clock::time_point;

// Set while this thread runs the listeners of a store: a listener may then change that store or
// its listeners without locking the listener mutex a second time.
thread_local const CookieStore* notifyingStore = nullptr;

struct NotifyingScope {
    // Saving the outer store and restoring it lets the notifications of one store run inside a
    // listener of another.
    explicit NotifyingScope(const CookieStore* store) : outer(notifyingStore) { notifyingStore = store; }
    ~NotifyingScope() { notifyingStore = outer; }
    const CookieStore* outer;
};

// One cookie that was added or replaced (removed false) or deleted, as listeners are told.
struct Change {
    Cookie cookie;
    bool removed = false;
};

bool IsWsp(char c) {
    return c == ' ' || c == '\t';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Only spaces and tabs are trimmed.
std::string_view TrimWsp(std::string_view s) {
    while (!s.empty() && IsWsp(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsWsp(s.back()))
        s.remove_suffix(1);
    return s;
}

// Only A to Z change; other bytes, including those above 127, stay as they are.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = LowerAscii(c);
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}

struct UrlView {
    bool secure = false;
    std::string host; // lower-case, without port and user information
    std::string path; // without query and fragment; may be empty
};

UrlView ParseUrl(std::string_view url) {
    UrlView view;
    std::size_t authorityStart = 0;
    if (auto scheme = url.find("://"); scheme != std::string_view::npos) {
        view.secure = EqualsNoCase(url.substr(0, scheme), "https");
        authorityStart = scheme + 3;
    }
    std::size_t authorityEnd = url.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string_view::npos)
        authorityEnd = url.size();
    std::string_view authority = url.substr(authorityStart, authorityEnd - authorityStart);
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority;
    if (!host.empty() && host.front() == '[') {
        // Brackets are kept. With no ']', adding one to the npos from find wraps to 0, and the
        // host comes out empty.
        host = host.substr(0, std::min(host.find(']') + 1, host.size()));
    } else if (auto colon = host.find(':'); colon != std::string_view::npos) {
        host = host.substr(0, colon);
    }
    view.host = LowerAscii(host);

    if (authorityEnd < url.size() && url[authorityEnd] == '/') {
        std::string_view rest = url.substr(authorityEnd);
        view.path = std::string(rest.substr(0, rest.find_first_of("?#")));
    }
    return view;
}

bool IsIpAddress(const std::string& host) {
    // Any bracketed host counts as an address without being parsed; other hosts are tried as IPv4,
    // then as IPv6.
    if (!host.empty() && host.front() == '[')
        return true;
    in_addr v4{};
    in6_addr v6{};
    return inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

// Example: "a.example.com" matches "example.com", but "badexample.com" does not, since the byte
// before the suffix must be '.'. An address host matches only itself.
bool DomainMatches(const std::string& host, const std::string& domain) {
    if (host == domain)
        return true;
    if (domain.empty() || host.size() <= domain.size())
        return false;
    return host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.' && !IsIpAddress(host);
}

// Example: "/a/b" gives "/a", "/a" gives "/", and an empty path or one not starting with '/' gives
// "/".
std::string DefaultPath(std::string_view uriPath) {
    if (uriPath.empty() || uriPath.front() != '/')
        return "/";
    std::size_t last = uriPath.rfind('/');
    if (last == 0)
        return "/";
    return std::string(uriPath.substr(0, last));
}

// Example: cookie path "/docs" matches "/docs" and "/docs/x" but not "/docsx", and "/docs/"
// matches "/docs/x" through its final '/'. Stored paths are never empty, since Parse and Upsert
// see to it, and cookiePath.back() relies on that.
bool PathMatches(std::string_view requestPath, std::string_view cookiePath) {
    if (requestPath.empty())
        requestPath = "/";
    if (requestPath == cookiePath)
        return true;
    if (requestPath.size() <= cookiePath.size() || requestPath.substr(0, cookiePath.size()) != cookiePath)
        return false;
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

} // namespace

bool IsPublicSuffix(const std::string& domain) {
    // Loaded once, thread-safely, as a function-local static: libpsl's built-in list, else the one
    // psl_latest finds. With neither list, no domain is taken as a public suffix.
    static const psl_ctx_t* psl = [] {
        const psl_ctx_t* builtin = psl_builtin();
        return builtin ? builtin : psl_latest(nullptr);
    }();
    return psl && psl_is_public_suffix2(psl, domain.c_str(), PSL_TYPE_ANY) != 0;
}

namespace {

// Dates past what the clock can hold are clamped to its ends.
constexpr std::int64_t maxClockSeconds =
    std::chrono::duration_cast<std::chrono::seconds>(TimePoint::duration::max()).count();

TimePoint FromUnixSeconds(std::int64_t seconds) {
    if (seconds >= maxClockSeconds)
        return TimePoint::max();
    if (seconds <= -maxClockSeconds)
        return TimePoint::min();
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(seconds)));
}

// Comparing delta against the room left before the clock's end keeps the sum from overflowing.
// Parse passes only positive deltas here.
TimePoint AddSeconds(TimePoint now, std::int64_t delta) {
    std::int64_t base = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    if (delta >= maxClockSeconds - base)
        return TimePoint::max();
    return now + std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(delta));
}

// The cookie-date grammar: tokens between delimiters, each read as the first of time, day of
// month, month and year that it fits and that is still missing.
bool IsDateDelimiter(unsigned char c) {
    // Digits, ':' and letters are not delimiters, so "07:28:00" and "Oct" each stay one token.
    return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

// Reads minDigits..maxDigits digits at `pos`; they must be followed by the end or a non-digit.
bool ReadNumber(std::string_view token, std::size_t& pos, std::size_t minDigits, std::size_t maxDigits, int& value) {
    std::size_t start = pos;
    value = 0;
    // Reading stops after maxDigits. So "2024" read as a day takes "20", finds the digit '4' next
    // and fails. A trailing letter, as in "1st", is allowed.
    while (pos < token.size() && IsDigit(token[pos]) && pos - start < maxDigits) {
        value = value * 10 + (token[pos] - '0');
        ++pos;
    }
    std::size_t count = pos - start;
    return count >= minDigits && (pos == token.size() || !IsDigit(token[pos]));
}

bool ReadTime(std::string_view token, int& hour, int& minute, int& second) {
    std::size_t pos = 0;
    if (!ReadNumber(token, pos, 1, 2, hour) || pos >= token.size() || token[pos] != ':')
        return false;
    ++pos;
    if (!ReadNumber(token, pos, 1, 2, minute) || pos >= token.size() || token[pos] != ':')
        return false;
    ++pos;
    return ReadNumber(token, pos, 1, 2, second);
}

// Example: in "Wed, 21 Oct 2015 07:28:00 GMT", "Wed" and "GMT" fit nothing, "21" is the day and
// "Oct" the month. "2015" is skipped as a day because one is already found, and becomes the year;
// "07:28:00" is the time. No zone is read, and the result counts UTC seconds since the Unix epoch.
std::optional<std::int64_t> ParseCookieDate(std::string_view text) {
    static constexpr std::array<std::string_view, 12> months = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                "jul", "aug", "sep", "oct", "nov", "dec"};
    bool foundTime = false, foundDay = false, foundMonth = false, foundYear = false;
    int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;

    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsDateDelimiter(static_cast<unsigned char>(text[i])))
            ++i;
        std::size_t start = i;
        while (i < text.size() && !IsDateDelimiter(static_cast<unsigned char>(text[i])))
            ++i;
        std::string_view token = text.substr(start, i - start);
        if (token.empty())
            continue;

        int h = 0, m = 0, s = 0, n = 0;
        std::size_t pos = 0;
        // Only the first three letters are compared, so "October" also counts as a month.
        auto monthName =
            token.size() >= 3
                ? std::find_if(months.begin(), months.end(),
                               [&](std::string_view name) { return EqualsNoCase(token.substr(0, 3), name); })
                : months.end();
        if (!foundTime && ReadTime(token, h, m, s)) {
            foundTime = true;
            hour = h;
            minute = m;
            second = s;
        } else if (!foundDay && ReadNumber(token, pos, 1, 2, n)) {
            foundDay = true;
            day = n;
        } else if (!foundMonth && monthName != months.end()) {
            foundMonth = true;
            month = static_cast<int>(monthName - months.begin()) + 1;
        } else if (pos = 0; !foundYear && ReadNumber(token, pos, 2, 4, n)) {
            foundYear = true;
            year = n;
        }
    }

    // Two-digit years: 70 to 99 mean 19xx, and 0 to 69 mean 20xx.
    if (year >= 70 && year <= 99)
        year += 1900;
    else if (year >= 0 && year <= 69)
        year += 2000;
    if (!foundTime || !foundDay || !foundMonth || !foundYear || day < 1 || day > 31 || year < 1601 || hour > 23 ||
        minute > 59 || second > 59)
        return std::nullopt;

    std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                     std::chrono::day(static_cast<unsigned>(day))};
    // Rejects dates the calendar lacks, such as 31 February.
    if (!date.ok())
        return std::nullopt;
    std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

// Larger cookies than browsers keep are ignored: a few hundred of them would push every later
// request to that host over the header limit, and grow the store without bound.
bool OverBounds(const Cookie& cookie) {
    // Name and value are bounded together; domain and path are each bounded alone.
    return cookie.name.size() + cookie.value.size() > kMaxCookieNameValueBytes ||
           cookie.domain.size() > kMaxCookieDomainBytes || cookie.path.size() > kMaxCookiePathBytes;
}

bool IsExpired(const Cookie& cookie, TimePoint now) {
    // A cookie without an expiry lasts for the session and never counts as expired here.
    return cookie.expires && *cookie.expires <= now;
}

bool SameKey(const Cookie& cookie, std::string_view name, std::string_view domain, std::string_view path) {
    return cookie.name == name && cookie.domain == domain && cookie.path == path;
}

// Example: ".Example.com" gives "example.com" with *hadDot set to true. Only one leading dot is
// removed.
std::string NormalisedDomain(std::string_view domain, bool* hadDot = nullptr) {
    bool dot = !domain.empty() && domain.front() == '.';
    if (dot)
        domain.remove_prefix(1);
    if (hadDot)
        *hadDot = dot;
    return LowerAscii(domain);
}

} // namespace

// Cookies in the order of their last use (oldest first), with an index by domain and one by expiry.
struct CookieStore::Index {
    struct Stored {
        Cookie cookie;
        std::uint64_t lastUse = 0;
        // Points into byExpiry, or is byExpiry.end() for a cookie with no expiry.
        std::multimap<TimePoint, std::list<Stored>::iterator>::iterator expiry;
    };
    using Node = std::list<Stored>::iterator;

    // The list's iterators stay valid through splices and through erasing other nodes, which is
    // why the two indexes hold them.
    std::list<Stored> lru;
    std::unordered_map<std::string, std::vector<Node>> byDomain;
    std::multimap<TimePoint, Node> byExpiry;
    std::uint64_t uses = 0;

    // The domain is compared as given, so callers pass it in normalised form. Only that domain's
    // bucket is scanned.
    std::optional<Node> Find(std::string_view name, std::string_view domain, std::string_view path) {
        auto bucket = byDomain.find(std::string(domain));
        if (bucket == byDomain.end())
            return std::nullopt;
        for (Node n : bucket->second) {
            if (SameKey(n->cookie, name, domain, path))
                return n;
        }
        return std::nullopt;
    }

    void Insert(Cookie cookie) {
        lru.push_back({std::move(cookie), ++uses, byExpiry.end()});
        Node n = std::prev(lru.end());
        if (n->cookie.expires)
            n->expiry = byExpiry.emplace(*n->cookie.expires, n);
        byDomain[n->cookie.domain].push_back(n);
    }

    // Precondition: n is in the index. Its bucket entry is overwritten by the bucket's last entry,
    // so the order within a bucket is not kept, and an emptied bucket is removed.
    void Erase(Node n) {
        auto bucket = byDomain.find(n->cookie.domain);
        std::vector<Node>& nodes = bucket->second;
        auto at = std::find(nodes.begin(), nodes.end(), n);
        *at = nodes.back();
        nodes.pop_back();
        if (nodes.empty())
            byDomain.erase(bucket);
        if (n->expiry != byExpiry.end())
            byExpiry.erase(n->expiry);
        lru.erase(n);
    }

    void Touch(Node n) {
        // Moving the node to the back while raising lastUse keeps the list in lastUse order.
        n->lastUse = ++uses;
        lru.splice(lru.end(), lru, n);
    }

    // Each cookie expires once, so this costs nothing on the whole beyond its own removal.
    void DropExpired(TimePoint now) {
        // byExpiry is ordered by time, so the loop stops at the first cookie still live.
        while (!byExpiry.empty() && byExpiry.begin()->first <= now)
            Erase(byExpiry.begin()->second);
    }

    // The domains whose cookies can match a host: the host itself and, unless it is an address,
    // each parent domain.
    template <typename Visit> void ForEachCandidate(const std::string& host, Visit visit) {
        // Example: host "a.b.example.com" visits the buckets "a.b.example.com", "b.example.com",
        // "example.com" and "com".
        std::string_view domain = host;
        const bool address = IsIpAddress(host);
        while (true) {
            if (auto bucket = byDomain.find(std::string(domain)); bucket != byDomain.end())
                visit(bucket->second);
            const std::size_t dot = domain.find('.');
            if (address || dot == std::string_view::npos)
                break;
            domain.remove_prefix(dot + 1);
        }
    }
};

struct CookieStore::Impl {
    // A Set-Cookie value as a cookie, or nothing when the value is to be ignored.
    static std::optional<Cookie> Parse(std::string_view url, std::string_view header, TimePoint now) {
        // The pair ends at the first ';'. The attributes keep that ';', so each pass of the loop
        // below starts by dropping one.
        std::size_t semicolon = header.find(';');
        std::string_view pair = header.substr(0, semicolon);
        std::string_view attributes =
            semicolon == std::string_view::npos ? std::string_view{} : header.substr(semicolon);

        std::size_t equals = pair.find('=');
        // A value without '=' sets no cookie at all.
        if (equals == std::string_view::npos)
            return std::nullopt;
        Cookie cookie;
        cookie.name = std::string(TrimWsp(pair.substr(0, equals)));
        cookie.value = std::string(TrimWsp(pair.substr(equals + 1)));
        if (cookie.name.empty() || HasControlByte(cookie.name) || HasControlByte(cookie.value))
            return std::nullopt;

        UrlView request = ParseUrl(url);
        std::optional<TimePoint> expires;
        std::optional<TimePoint> maxAge;
        std::optional<std::string> domainAttribute;
        std::optional<std::string> path;

        while (!attributes.empty()) {
            attributes.remove_prefix(1); // the ';' that starts this attribute
            std::size_t end = attributes.find(';');
            std::string_view av = attributes.substr(0, end);
            attributes = end == std::string_view::npos ? std::string_view{} : attributes.substr(end);

            std::size_t eq = av.find('=');
            std::string_view name = TrimWsp(av.substr(0, eq));
            std::string_view value = eq == std::string_view::npos ? std::string_view{} : TrimWsp(av.substr(eq + 1));
            // As browsers do: the attribute goes, the cookie and its other attributes stay (an
            // earlier Path or Domain still counts).
            if (value.size() > kMaxCookieAttributeValueBytes)
                continue;

            if (EqualsNoCase(name, "expires")) {
                // An unreadable date leaves any earlier Expires in place; a later readable one
                // overrides it.
                if (auto seconds = ParseCookieDate(value))
                    expires = FromUnixSeconds(*seconds);
            } else if (EqualsNoCase(name, "max-age")) {
                if (value.empty() || !(IsDigit(value.front()) || value.front() == '-'))
                    continue;
                std::string_view digits = value.substr(value.front() == '-' ? 1 : 0);
                if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsDigit))
                    continue;
                // Zero or a negative value sets the earliest time, so the cookie is expired at
                // once and Put deletes any stored cookie of its key.
                if (value.front() == '-' || digits.find_first_not_of('0') == std::string_view::npos) {
                    maxAge = TimePoint::min();
                } else {
                    std::int64_t delta = 0;
                    for (char c : digits) {
                        // Saturates instead of overflowing: past this bound, the next digit could
                        // exceed the int64 range.
                        if (delta > (std::numeric_limits<std::int64_t>::max() - 9) / 10) {
                            delta = std::numeric_limits<std::int64_t>::max();
                            break;
                        }
                        delta = delta * 10 + (c - '0');
                    }
                    // Example: "Max-Age=3600" gives now plus an hour; a huge value ends at the
                    // clock's maximum.
                    maxAge = AddSeconds(now, delta);
                }
            } else if (EqualsNoCase(name, "domain")) {
                // An empty Domain is dropped, so an earlier one still counts.
                if (!value.empty())
                    domainAttribute = NormalisedDomain(value);
            } else if (EqualsNoCase(name, "path")) {
                // A Path that does not start with '/' counts as none and gets the request's
                // default path.
                path = (value.empty() || value.front() != '/') ? DefaultPath(request.path) : std::string(value);
            } else if (EqualsNoCase(name, "secure")) {
                cookie.secure = true;
            } else if (EqualsNoCase(name, "httponly")) {
                cookie.httpOnly = true;
            }
        }

        // Max-Age wins over Expires, whatever their order in the header.
        cookie.expires = maxAge ? maxAge : expires;

        // A public-suffix Domain is allowed only from that very host, and is then treated as
        // absent, so the cookie becomes host-only. Domain=com sent from example.com drops the
        // cookie.
        if (domainAttribute && !domainAttribute->empty() && IsPublicSuffix(*domainAttribute)) {
            if (*domainAttribute != request.host)
                return std::nullopt;
            domainAttribute.reset();
        }
        if (domainAttribute && !domainAttribute->empty()) {
            // Example: Domain=example.com is kept when sent from a.example.com, and the cookie is
            // ignored when sent from other.org.
            if (!DomainMatches(request.host, *domainAttribute))
                return std::nullopt;
            cookie.hostOnly = false;
            cookie.domain = *domainAttribute;
        } else {
            cookie.hostOnly = true;
            cookie.domain = request.host;
        }
        cookie.path = path ? *path : DefaultPath(request.path);
        if (OverBounds(cookie))
            return std::nullopt;
        cookie.creation = now;
        return cookie;
    }

    // Stores (or, for an expired cookie, deletes) under the store's lock; a replaced cookie keeps
    // its creation time and place. Returns the changes to report, evictions included.
    static std::vector<Change> Put(CookieStore& store, Cookie cookie, TimePoint now) {
        std::vector<Change> changes;
        std::lock_guard lock(store.mutex_);
        Index& index = *store.index_;
        index.DropExpired(now);
        if (auto old = index.Find(cookie.name, cookie.domain, cookie.path)) {
            // A replacement keeps the old creation time and order, so its place in headers and in
            // All stays the same.
            cookie.creation = (*old)->cookie.creation;
            cookie.order = (*old)->cookie.order;
            // An expired cookie over a stored one is reported as that one's removal. With none
            // stored, it changes nothing and reports nothing.
            if (IsExpired(cookie, now))
                changes.push_back({(*old)->cookie, true});
            index.Erase(*old);
        } else {
            // Order numbers are handed out once per new key and never reused.
            cookie.order = store.nextOrder_++;
        }
        if (IsExpired(cookie, now))
            return changes;
        // The domain is copied because the cookie is moved into the change list two lines below.
        const std::string domain = cookie.domain;
        index.Insert(cookie);
        changes.push_back({std::move(cookie), false});
        // Expired cookies are gone already, so the least recently used goes; the cookie just stored
        // is the most recent and never the one.
        std::vector<Index::Node>& sameDomain = index.byDomain[domain];
        if (sameDomain.size() > kMaxCookiesPerDomain) {
            // A linear scan of the bucket for the smallest lastUse.
            auto victim = std::min_element(sameDomain.begin(), sameDomain.end(),
                                           [](Index::Node a, Index::Node b) { return a->lastUse < b->lastUse; });
            changes.push_back({(*victim)->cookie, true});
            index.Erase(*victim);
        }
        if (index.lru.size() > kMaxCookies) {
            // The front of the list is the cookie used least recently of all.
            changes.push_back({index.lru.front().cookie, true});
            index.Erase(index.lru.begin());
        }
        return changes;
    }

    static void Report(CookieStore& store, const std::vector<Change>& changes, int source) {
        for (const Change& change : changes)
            store.Notify(change.cookie, change.removed, source);
    }
};

CookieStore& CookieStore::Shared() {
    // Built on the first call; C++ makes that initialisation thread-safe.
    static CookieStore store;
    return store;
}

CookieStore::CookieStore() : CookieStore(Clock{}) {}

CookieStore::CookieStore(Clock clock) : clock_(std::move(clock)), index_(std::make_unique<Index>()) {
    // An empty clock falls back to the system clock.
    if (!clock_)
        clock_ = [] { return std::chrono::system_clock::now(); };
}

CookieStore::~CookieStore() = default;

bool CookieStore::SetFromHeader(std::string_view url, std::string_view setCookieValue) {
    TimePoint now = clock_();
    std::optional<Cookie> cookie = Impl::Parse(url, setCookieValue, now);
    if (!cookie)
        return false;
    // Changes are reported only after Put has released the store's lock; the source passed is 0.
    Impl::Report(*this, Impl::Put(*this, std::move(*cookie), now), 0);
    return true;
}

std::string CookieStore::CookieHeader(std::string_view url, bool includeHttpOnly) const {
    UrlView request = ParseUrl(url);
    TimePoint now = clock_();
    std::vector<const Cookie*> matches;
    std::vector<Index::Node> used;
    std::lock_guard lock(mutex_);
    index_->ForEachCandidate(request.host, [&](const std::vector<Index::Node>& nodes) {
        for (Index::Node n : nodes) {
            const Cookie& c = n->cookie;
            bool domainOk = c.hostOnly ? request.host == c.domain : DomainMatches(request.host, c.domain);
            // Expired cookies are skipped here but left in place for the next Put to drop.
            if (domainOk && PathMatches(request.path, c.path) && (!c.secure || request.secure) &&
                (includeHttpOnly || !c.httpOnly) && !IsExpired(c, now)) {
                matches.push_back(&c);
                used.push_back(n);
            }
        }
    });
    // Sent cookies become the most recently used, which keeps them from eviction. Touch only
    // splices list nodes, so the pointers in matches stay valid.
    for (Index::Node n : used)
        index_->Touch(n);
    // Longer paths come first; among equal lengths, the older creation, then the lower order.
    // Example: "/a/b", then "/a", then "/".
    std::stable_sort(matches.begin(), matches.end(), [](const Cookie* a, const Cookie* b) {
        if (a->path.size() != b->path.size())
            return a->path.size() > b->path.size();
        if (a->creation != b->creation)
            return a->creation < b->creation;
        return a->order < b->order;
    });
    std::string header;
    for (const Cookie* c : matches) {
        if (!header.empty())
            header += "; ";
        // A cookie without a name is sent as its value alone, as browsers do.
        if (!c->name.empty())
            header += c->name + "=";
        header += c->value;
    }
    return header;
}

void CookieStore::Upsert(const Cookie& cookie) {
    Upsert(cookie, 0);
}

bool CookieStore::Remove(std::string_view name, std::string_view domain, std::string_view path) {
    return Remove(name, domain, path, 0);
}

void CookieStore::Upsert(const Cookie& cookie, int source) {
    TimePoint now = clock_();
    Cookie c = cookie;
    bool hadDot = false;
    // Unlike Parse, this runs no public-suffix or domain-match check. A leading dot makes a domain
    // cookie; otherwise hostOnly is taken from the caller.
    c.domain = NormalisedDomain(cookie.domain, &hadDot);
    if (hadDot)
        c.hostOnly = false;
    if (c.path.empty())
        c.path.push_back('/');
    // An oversized cookie is dropped without any report.
    if (OverBounds(c))
        return;
    // A creation time left at its default becomes now.
    if (c.creation == TimePoint{})
        c.creation = now;
    Impl::Report(*this, Impl::Put(*this, std::move(c), now), source);
}

bool CookieStore::Remove(std::string_view name, std::string_view domain, std::string_view path, int source) {
    std::string key = NormalisedDomain(domain);
    std::optional<Cookie> removed;
    {
        std::lock_guard lock(mutex_);
        // Name and path are matched exactly, with an empty path meaning "/". Listeners hear of a
        // removal only after the lock is released.
        if (auto node = index_->Find(name, key, path.empty() ? "/" : path)) {
            removed = (*node)->cookie;
            index_->Erase(*node);
        }
    }
    if (removed)
        Notify(*removed, true, source);
    return removed.has_value();
}

std::vector<Cookie> CookieStore::All() const {
    TimePoint now = clock_();
    std::vector<Cookie> all;
    {
        std::lock_guard lock(mutex_);
        // Expired cookies are left out but not removed. The result is in the order each key was
        // first stored.
        for (const Index::Stored& stored : index_->lru) {
            if (!IsExpired(stored.cookie, now))
                all.push_back(stored.cookie);
        }
    }
    std::sort(all.begin(), all.end(), [](const Cookie& a, const Cookie& b) { return a.order < b.order; });
    return all;
}

std::vector<Cookie> CookieStore::Under(std::string_view url) const {
    const std::string site = ParseUrl(url).host;
    std::vector<Cookie> under = All();
    // The same domain-match a request to the site uses, read the other way: the cookie's domain
    // as the name that lies under the site's.
    std::erase_if(under, [&site](const Cookie& c) { return !DomainMatches(c.domain, site); });
    return under;
}

void CookieStore::Clear() {
    std::vector<Cookie> removed;
    {
        std::lock_guard lock(mutex_);
        // The cookies are moved out, then the whole index is replaced; nextOrder_ is left as it
        // is.
        for (Index::Stored& stored : index_->lru)
            removed.push_back(std::move(stored.cookie));
        *index_ = Index{};
    }
    for (const Cookie& c : removed)
        Notify(c, true, 0);
}

int CookieStore::AddListener(Listener listener) {
    std::unique_lock lock(listenersMutex_, std::defer_lock);
    // A listener of this store calling in already holds the lock on this thread, so the lock is
    // not taken again.
    if (notifyingStore != this)
        lock.lock();
    // Ids increase from nextListener_ and are not reused.
    int id = nextListener_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void CookieStore::RemoveListener(int id) {
    std::unique_lock lock(listenersMutex_, std::defer_lock);
    if (notifyingStore != this)
        lock.lock();
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

// Called without the store's lock. The listener lock is held while listeners run, so that once
// RemoveListener returns on another thread that listener is not running and will not run again.
void CookieStore::Notify(const Cookie& cookie, bool removed, int source) {
    std::unique_lock lock(listenersMutex_, std::defer_lock);
    if (notifyingStore != this)
        lock.lock();
    NotifyingScope scope(this);
    // A listener may add or remove listeners: walk a copy, skipping any removed meanwhile.
    std::vector<std::pair<int, Listener>> current = listeners_;
    for (auto& entry : current) {
        const int id = entry.first;
        // A listener added during this walk is not in the copy, so it hears only later changes.
        bool registered =
            std::any_of(listeners_.begin(), listeners_.end(), [id](const auto& held) { return held.first == id; });
        if (registered)
            entry.second(cookie, removed, source);
    }
}

} // namespace http
