#pragma once

// The addresses the program may hand to the system's default handler.

#include <QString>
#include <QUrl>
#include <string>

namespace app {

// The folder that holds the running program.
QString ProgramDir();

// Where the usage page is for a program in `programDir`: beside it in a build tree, else in the
// data folder of an installed layout (bin/../share/quorvane); empty when neither holds it.
QString FindUsagePage(const QString& programDir);

// Where the login window's program is for a program in `programDir`: beside it in a build tree,
// else in the libexec folder of an installed layout (bin/../libexec/quorvane); empty when missing.
QString FindLoginHelper(const QString& programDir);

// The browser helper (quorvane-browser) for a login program in `loginDir`: beside it, in a build
// tree and installed alike; empty when missing.
QString FindBrowserHelper(const QString& loginDir);

// The usage page found for the running program; beside the program when it is nowhere.
QUrl UsagePageUrl();

// The maker's page: the configured address, or the shipped usage page when none is set (GBK).
std::string MakerAddress();

// Only web pages and the shipped usage page are opened; every other address is ignored.
bool IsOpenableAddress(const QUrl& url);

// While host variables are set (tests, the simulator, demonstrations): the text the main window's
// title keeps after its own, and the line said on stderr at start. Both empty when none is set.
QString HostOverrideTitleNote();
std::string HostOverrideLine();

// Some host variables name this machine while other hosts keep their real values: a real login
// would go to a port here, so neither the window's program nor the unattended run starts. Why,
// naming the variables set; empty when there is no such mix.
QString HostMixRefusal();

} // namespace app
