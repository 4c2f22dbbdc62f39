#include "session/Cookies.h"

#include <unordered_set>

#include "http/CookieStore.h"
#include "text/GbkText.h"

namespace session {

std::string MergeCookies(std::string& base, std::string& incoming) {
    base = text::RemoveSpaces(base);
    incoming = text::RemoveSpaces(incoming);

    // The names taken so far in a hash set: the same rule as asking ContainsCookieName of the
    // growing list, in time linear in the entries.
    std::vector<std::string> merged = text::Split(incoming, ";");
    std::unordered_set<std::string> names;
    names.reserve(merged.size());
    for (const std::string& entry : merged)
        names.insert(CookieEntryName(entry));
    for (std::string& entry : text::Split(base, ";")) {
        if (names.insert(CookieEntryName(entry)).second)
            merged.push_back(std::move(entry));
    }

    // Names were compared before "=deleted" entries are dropped, so such an entry removes the
    // base entries of its name and then vanishes itself.
    static constexpr std::string_view deleted = "=deleted";
    std::string out;
    for (const std::string& entry : merged) {
        if (entry.size() >= deleted.size() && std::string_view(entry).substr(entry.size() - deleted.size()) == deleted)
            continue;
        out += entry;
        out += "; ";
    }
    if (!out.empty())
        out.resize(out.size() - 2);
    out = RemoveDuplicateEntries(out, "; ");
    base = out;
    return out;
}

std::string CookieEntryName(std::string_view entry) {
    std::size_t equals = entry.find('=');
    return text::Trim(entry.substr(0, equals));
}

bool ContainsCookieName(const std::vector<std::string>& entries, std::string_view name) {
    for (const std::string& entry : entries) {
        if (CookieEntryName(entry) == name)
            return true;
    }
    return false;
}

std::string RemoveDuplicateEntries(std::string_view text, std::string_view separator) {
    // A set of the kept pieces answers what FindTextInList would, without walking them all.
    std::unordered_set<std::string> kept;
    std::string out;
    for (std::string& piece : text::Split(text, separator)) {
        if (kept.contains(piece))
            continue;
        out += piece;
        out += separator;
        kept.insert(std::move(piece));
    }
    if (!out.empty())
        out.resize(out.size() >= separator.size() ? out.size() - separator.size() : 0);
    return out;
}

int FindTextInList(const std::vector<std::string>& list, std::string_view text) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == text)
            return static_cast<int>(i) + 1;
    }
    return -1;
}

std::string CaptureBrowserCookies(std::string_view domain) {
    // The store answers with the whole string however long it is; the merge needs no buffer size.
    std::string url = "http://" + std::string(domain);
    http::CookieStore& store = http::CookieStore::Shared();
    std::string plain = store.CookieHeader(url, false);
    std::string httpOnly = store.CookieHeader(url, true);
    MergeCookies(plain, httpOnly);
    return plain;
}

std::vector<http::Cookie> LoginCookies(std::string_view domain) {
    return http::CookieStore::Shared().Under("http://" + std::string(domain));
}

} // namespace session
