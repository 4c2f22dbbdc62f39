#pragma once

// The cookie string that stands for the logged-in account: "name=value" entries joined by "; ".

#include <string>
#include <string_view>
#include <vector>

#include "http/CookieStore.h"

namespace session {

// Incoming wins; an incoming "name=deleted" removes the name. Both variables come back without
// spaces; base holds the result, which is also returned.
std::string MergeCookies(std::string& base, std::string& incoming);

std::string CookieEntryName(std::string_view entry);
bool ContainsCookieName(const std::vector<std::string>& entries, std::string_view name);
std::string RemoveDuplicateEntries(std::string_view text, std::string_view separator);
int FindTextInList(const std::vector<std::string>& list, std::string_view text);

// The shared store's cookies for "http://" + domain: the HttpOnly read's entries first, then the
// plain read's entries whose names it lacks.
std::string CaptureBrowserCookies(std::string_view domain);

// The login to remember: the shared store's cookies of "http://" + domain and the names under it,
// with all their attributes, without those of picture hosts and redirect targets the program's
// own requests gathered.
std::vector<http::Cookie> LoginCookies(std::string_view domain);

} // namespace session
