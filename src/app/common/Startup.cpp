#include "app/common/Startup.h"

#include <QLoggingCategory>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/resource.h>

#include "app/common/Addresses.h"

namespace app {

std::string VersionText() {
    return "quorvane " QUORVANE_VERSION;
}

CommandLineAnswer AnswerCommandLine(const QStringList& arguments, const QString& programDir) {
    // The first argument is the program itself; the first query found wins.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--version")) {
            return {true, 0, VersionText() + "\n", {}};
        }
        if (argument == QLatin1String("--usage-page")) {
            const QString page = FindUsagePage(programDir);
            if (page.isEmpty()) {
                return {true, 1, {}, "quorvane: usage page not found beside the program nor in its data folder\n"};
            }
            return {true, 0, page.toStdString() + "\n", {}};
        }
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            const QString page = FindUsagePage(programDir);
            std::string text = "Usage: quorvane [--auto | --help | --version | --usage-page]\n"
                               "\n"
                               "Applies for free-trial items on the marketplace's trial platform for one shopper\n"
                               "account: log in in the program's window, collect items, tick them and apply.\n"
                               "\n"
                               "  --auto          the unattended run: the remembered login, the saved plan,\n"
                               "                  rules and pacing; no window. Exit codes: 0 run ended (see the\n"
                               "                  summary), 3 no remembered login, 4 login expired, 5 no saved\n"
                               "                  plan, 6 the window applied for 30 minutes and the run gave up,\n"
                               "                  1 another unattended run going on or another failure\n"
                               "  --auto --dry-run  the same up to the ticking, then shows what it would apply\n"
                               "                  for; applies for nothing and records nothing\n"
                               "  -h, --help      show this text and end\n"
                               "  --version       show the version and end\n"
                               "  --usage-page    show where the usage page is and end (exit code 1 when missing)\n"
                               "\n"
                               "Usage page: ";
            text += page.isEmpty() ? std::string("not found") : page.toStdString();
            text += "\n";
            return {true, 0, text, {}};
        }
    }
    return {};
}

bool LimitCoreDumps() {
    const rlimit none{0, 0};
    return setrlimit(RLIMIT_CORE, &none) == 0;
}

bool SealProcess() {
    return prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

bool PrepareBrowserEnvironment(bool root) {
    bool said = false;
    if (root && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        std::fputs("quorvane: running as root, the embedded browser runs without its sandbox\n", stderr);
        said = true;
    }
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS")) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-background-networking --disable-component-update");
    }
    return said;
}

namespace {

QtMessageHandler previousHandler = nullptr;

void DropSandboxNote(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message == QLatin1String("Sandboxing disabled by user.")) {
        return;
    }
    previousHandler(type, context, message);
}

} // namespace

void QuietBrowserLogging(bool sandboxOffSaid) {
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.debug=false\n"
                                                    "qt.webenginecontext.info=false"));
    if (sandboxOffSaid && previousHandler == nullptr) {
        previousHandler = qInstallMessageHandler(DropSandboxNote);
    }
}

} // namespace app
