#pragma once

// The addresses the program may hand to the system's default handler.

#include <QUrl>
#include <string>

namespace app {

// The usage page shipped beside the executable.
QUrl UsagePageUrl();

// The maker's page: the configured address, or the shipped usage page when none is set (GBK).
std::string MakerAddress();

// Only web pages and the shipped usage page are opened; every other address is ignored.
bool IsOpenableAddress(const QUrl& url);

} // namespace app
