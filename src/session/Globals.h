#pragma once

// The program's session state. SessionCookies is set whole by the capture and afterwards replaced
// whole by each request that is given it; RequestToken is written once when the main window opens.

#include <mutex>
#include <string>

namespace session {

// A text that one thread replaces whole while another may read it.
class SharedText {
public:
    std::string Get() const;
    void Set(std::string value);

private:
    mutable std::mutex mutex_;
    std::string value_;
};

extern SharedText SessionCookies;
extern SharedText RequestToken;
extern SharedText MakerSiteUrl;

// Empties the three texts.
void ReleaseGlobals();

} // namespace session
