#pragma once

// The process-wide cookie store that the embedded login browser, every request sent without an
// explicit cookie text and the session capture share. It follows RFC 6265 section 5 and lives in
// memory for one run; nothing is written to disk. It holds at most kMaxCookiesPerDomain cookies
// under one domain and kMaxCookies in all, making room by dropping expired cookies first, then the
// least recently used (set or sent); cookies are indexed by domain, so neither a lookup nor an
// insert walks the whole store.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace http {

struct Cookie {
    std::string name;
    std::string value;
    std::string domain; // lower-case, no leading dot
    std::string path;
    bool hostOnly = true;
    bool secure = false;
    bool httpOnly = false;
    // Absent for a session cookie.
    std::optional<std::chrono::system_clock::time_point> expires;
    std::chrono::system_clock::time_point creation{};
    std::uint64_t order = 0; // ties of equal creation time keep arrival order
};

// The limits browsers keep to (RFC 6265 section 6.1 asks for at least 50 and 3000).
inline constexpr std::size_t kMaxCookiesPerDomain = 180;
inline constexpr std::size_t kMaxCookies = 3000;

// Whether `domain` (lower-case, no leading dot) is a public suffix ("com", "com.cn"), under which
// no site may set a cookie for all its neighbours.
bool IsPublicSuffix(const std::string& domain);

class CookieStore {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // The store every part of the program shares.
    static CookieStore& Shared();

    CookieStore();
    explicit CookieStore(Clock clock);
    ~CookieStore();
    CookieStore(const CookieStore&) = delete;
    CookieStore& operator=(const CookieStore&) = delete;

    // Parses one Set-Cookie value as received in an answer to `url`; returns whether a cookie was
    // stored (or deleted by an expiry in the past).
    bool SetFromHeader(std::string_view url, std::string_view setCookieValue);

    // The Cookie header value for a request to `url` ("" when nothing matches), entries ordered by
    // longer path first, then earlier creation. Without includeHttpOnly, HttpOnly cookies are left
    // out (as for a script-visible read).
    std::string CookieHeader(std::string_view url, bool includeHttpOnly = true) const;

    // Interface for the embedded browser: add or replace a cookie with all its attributes (same
    // name, domain and path), remove one, list all (in the order they first arrived).
    void Upsert(const Cookie& cookie);
    bool Remove(std::string_view name, std::string_view domain, std::string_view path);
    std::vector<Cookie> All() const;
    // Those of All() whose domain is the host of `url` or a name under it (RFC 6265 domain-match):
    // for "http://taobao.com" the cookies of taobao.com and its subdomains, none of other sites.
    std::vector<Cookie> Under(std::string_view url) const;
    void Clear();

    // Told of every cookie added or replaced (removed == false) or removed (removed == true),
    // whatever its source; `source` is the tag given to Upsert/Remove (0 for answers).
    using Listener = std::function<void(const Cookie& cookie, bool removed, int source)>;
    int AddListener(Listener listener);
    void RemoveListener(int id);

    // Like Upsert and Remove, tagged with the caller's source so that a listener can ignore its
    // own changes.
    void Upsert(const Cookie& cookie, int source);
    bool Remove(std::string_view name, std::string_view domain, std::string_view path, int source);

private:
    struct Impl;
    struct Index;
    void Notify(const Cookie& cookie, bool removed, int source);

    Clock clock_;
    mutable std::mutex mutex_;
    // Guarded by mutex_; a read that sends cookies also marks them used, hence even from const.
    std::unique_ptr<Index> index_;
    std::uint64_t nextOrder_ = 1;
    std::mutex listenersMutex_;
    std::vector<std::pair<int, Listener>> listeners_;
    int nextListener_ = 1;
};

} // namespace http
