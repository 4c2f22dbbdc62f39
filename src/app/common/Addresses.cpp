/*
 * Finds the program's own files and checks which addresses may be opened. The finders share one
 * rule: try the build-tree spot beside the program first, then the installed layout's folder, and
 * return the first hit with a cleaned path, or an empty string. UsagePageUrl and MakerAddress
 * build on those finders, and IsOpenableAddress accepts only web pages or that same usage page.
 * The host-override texts report, in one of three wordings, what session's host variables
 * currently do.
 */
#include "app/common/Addresses.h"

#include <QDir>
#include <QFileInfo>

#include "app/common/GbkQt.h"
#include "session/Config.h"

namespace app {

namespace {

const QString kUsagePage = QStringLiteral("usage.html");
const QString kLoginHelper = QStringLiteral("quorvane-login");
const QString kBrowserHelper = QStringLiteral("quorvane-browser");

} // namespace

QString ProgramDir() {
    // The kernel's link, not argv[0]: right however the program was started, and readable before
    // any QCoreApplication exists (the command-line queries run without one).
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

// The first candidate that is a regular file wins; a directory of that name is passed over.
QString FindUsagePage(const QString& programDir) {
    const QDir dir(programDir);
    for (const QString& candidate :
         {dir.filePath(kUsagePage), dir.filePath(QStringLiteral(QUORVANE_DATA_FROM_BIN "/") + kUsagePage)}) {
        if (QFileInfo(candidate).isFile()) {
            return QDir::cleanPath(candidate);
        }
    }
    return {};
}

// Same order as FindUsagePage, but a candidate must also be executable, so a plain file of that
// name does not count.
QString FindLoginHelper(const QString& programDir) {
    const QDir dir(programDir);
    for (const QString& candidate :
         {dir.filePath(kLoginHelper), dir.filePath(QStringLiteral(QUORVANE_LIBEXEC_FROM_BIN "/") + kLoginHelper)}) {
        const QFileInfo file(candidate);
        if (file.isFile() && file.isExecutable()) {
            return QDir::cleanPath(candidate);
        }
    }
    return {};
}

QString FindBrowserHelper(const QString& loginDir) {
    const QFileInfo file(QDir(loginDir).filePath(kBrowserHelper));
    return file.isFile() && file.isExecutable() ? QDir::cleanPath(file.filePath()) : QString();
}

// When the page is found nowhere, the path beside the program is used even though no file is
// there, so the result is a local file URL in every case.
QUrl UsagePageUrl() {
    const QString programDir = ProgramDir();
    QString page = FindUsagePage(programDir);
    if (page.isEmpty()) {
        page = QDir(programDir).filePath(kUsagePage);
    }
    return QUrl::fromLocalFile(page);
}

// An empty configured address means none is set; the usage page URL is then percent-encoded before
// it is converted to GBK.
std::string MakerAddress() {
    std::string address = session::MakerSiteAddress();
    if (address.empty()) {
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
        return QDir::cleanPath(url.toLocalFile()) == QDir::cleanPath(UsagePageUrl().toLocalFile());
    }
    return false;
}

QString HostOverrideTitleNote() {
    const std::vector<session::HostOverride> overrides = session::HostOverrides();
    if (overrides.empty()) {
        return {};
    }
    // Checked in this order: some override points at another machine, then local and real hosts
    // mixed, then all local. Only the first two wordings say the remembered login is not used.
    if (!session::HostOverridesStayLocal()) {
        return QStringLiteral("　〔主机地址已由环境变量改为别的机器，不使用记住的登录〕");
    }
    return session::HostOverridesMixRealAndLocal()
               ? QStringLiteral("　〔主机地址只有部分由环境变量改为本机，不使用记住的登录〕")
               : QStringLiteral("　〔主机地址已由环境变量改为本机〕");
}

std::string HostOverrideLine() {
    const std::vector<session::HostOverride> overrides = session::HostOverrides();
    if (overrides.empty()) {
        return {};
    }
    // The override list comes from session in GBK and is converted so it can be inserted into the
    // QString text.
    const QString list = FromGbk(session::HostOverridesText(overrides));
    QString line;
    if (!session::HostOverridesStayLocal()) {
        line = QStringLiteral("quorvane: 主机地址由环境变量改写，其中有别的机器：%1；本次不读取也不保存记住的登录\n")
                   .arg(list);
    } else if (session::HostOverridesMixRealAndLocal()) {
        line = QStringLiteral("quorvane: 主机地址由环境变量改写，只有部分是本机：%1；本次不读取也不保存记住的登录\n")
                   .arg(list);
    } else {
        line = QStringLiteral("quorvane: 主机地址由环境变量改写，都是本机：%1\n").arg(list);
    }
    return line.toStdString();
}

// Empty unless the overrides mix local and real hosts, so callers can test isEmpty() to decide
// whether to refuse.
QString HostMixRefusal() {
    if (!session::HostOverridesMixRealAndLocal()) {
        return {};
    }
    return QStringLiteral("环境变量只把部分主机地址改为本机（%1），另一些仍是真实的主机")
        .arg(FromGbk(session::HostOverridesText(session::HostOverrides())));
}

} // namespace app
