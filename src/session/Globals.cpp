/*
 * Defines the three shared texts; Get and Set each hold the text's own mutex, so a reader gets a
 * whole value.
 */
#include "session/Globals.h"

namespace session {

SharedText SessionCookies;
SharedText RequestToken;
SharedText MakerSiteUrl;

std::string SharedText::Get() const {
    std::lock_guard lock(mutex_);
    return value_;
}

void SharedText::Set(std::string value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
}

void ReleaseGlobals() {
    SessionCookies.Set({});
    RequestToken.Set({});
    MakerSiteUrl.Set({});
}

} // namespace session
