/*
 * Builds the addresses handed to the system handler: the usage page beside the executable, the
 * maker address that falls back to it, and a test that admits http or https with a host, or that
 * one local page.
 */
#include "app/Addresses.h"

#include <QCoreApplication>
#include <QDir>

#include "app/GbkQt.h"
#include "session/Config.h"

namespace app {

QUrl UsagePageUrl() {
    return QUrl::fromLocalFile(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("usage.html")));
}

std::string MakerAddress() {
    std::string address = session::MakerSiteAddress();
    if (address.empty()) {
        // With no configured address, the usage page is given as a fully percent-encoded file URL
        // in GBK.
        address = ToGbk(UsagePageUrl().toString(QUrl::FullyEncoded));
    }
    return address;
}

bool IsOpenableAddress(const QUrl& url) {
    if (!url.isValid()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        return !url.host().isEmpty();
    }
    if (url.isLocalFile() && url.host().isEmpty() && !url.hasQuery()) {
        // Both sides go through cleanPath, so a path such as dir/./usage.html still matches.
        return QDir::cleanPath(url.toLocalFile()) == QDir::cleanPath(UsagePageUrl().toLocalFile());
    }
    return false;
}

} // namespace app
