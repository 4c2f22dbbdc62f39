#include "app/common/Startup.h"

#include <QFile>
#include <QLoggingCategory>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <langinfo.h>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include "app/common/Addresses.h"

namespace app {

std::string VersionText() {
    return "quorvane " QUORVANE_VERSION;
}

Language MessageLanguage(const char* lcAll, const char* lcMessages, const char* lang) {
    const char* decides = nullptr;
    for (const char* value : {lcAll, lcMessages, lang}) {
        if (value != nullptr && *value != '\0') {
            decides = value;
            break;
        }
    }
    if (decides == nullptr) {
        return Language::kEnglish;
    }
    // language[_territory][.charset][@modifier]: the language is all before the first of them.
    const std::string_view name(decides);
    const std::string_view language = name.substr(0, name.find_first_of("_.@"));
    return language == "zh" ? Language::kChinese : Language::kEnglish;
}

namespace {

// The language decided from the variables as the program found them, before UseUtf8Locale.
std::optional<Language> g_startLanguage;

bool CharacterTypeIsUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0;
}

struct Category {
    int id;
    const char* variable;
};
constexpr Category kCategories[] = {
    {LC_CTYPE, "LC_CTYPE"},       {LC_NUMERIC, "LC_NUMERIC"},
    {LC_TIME, "LC_TIME"},         {LC_COLLATE, "LC_COLLATE"},
    {LC_MONETARY, "LC_MONETARY"}, {LC_MESSAGES, "LC_MESSAGES"},
    {LC_PAPER, "LC_PAPER"},       {LC_NAME, "LC_NAME"},
    {LC_ADDRESS, "LC_ADDRESS"},   {LC_TELEPHONE, "LC_TELEPHONE"},
    {LC_MEASUREMENT, "LC_MEASUREMENT"}, {LC_IDENTIFICATION, "LC_IDENTIFICATION"},
};

const char* NonEmpty(const char* value) {
    return value != nullptr && *value != '\0' ? value : nullptr;
}

} // namespace

Language MessageLanguage() {
    if (g_startLanguage) {
        return *g_startLanguage;
    }
    return MessageLanguage(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

void UseUtf8Locale() {
    g_startLanguage = MessageLanguage(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
    if (std::setlocale(LC_ALL, "") != nullptr && CharacterTypeIsUtf8()) {
        return;
    }
    // What the C library would take for each category: LC_ALL, the category's own variable, LANG.
    const char* all = NonEmpty(std::getenv("LC_ALL"));
    const char* lang = NonEmpty(std::getenv("LANG"));
    std::string chosen[std::size(kCategories)];
    for (std::size_t i = 0; i < std::size(kCategories); ++i) {
        const Category& category = kCategories[i];
        const char* own = NonEmpty(std::getenv(category.variable));
        const std::string wanted = all != nullptr ? all : own != nullptr ? own : lang != nullptr ? lang : "C";
        if (category.id == LC_CTYPE) {
            // language[_territory][.charset][@modifier]: the same language and territory in UTF-8.
            const std::string base = wanted.substr(0, wanted.find_first_of(".@"));
            for (const std::string& candidate : {wanted, base + ".UTF-8", std::string("C.UTF-8")}) {
                if (std::setlocale(LC_CTYPE, candidate.c_str()) != nullptr && CharacterTypeIsUtf8()) {
                    chosen[i] = candidate;
                    break;
                }
            }
            if (chosen[i].empty()) {
                return; // no UTF-8 locale at all on this system: nothing better to offer
            }
        } else {
            chosen[i] = std::setlocale(category.id, wanted.c_str()) != nullptr ? wanted : "C.UTF-8";
        }
    }
    unsetenv("LC_ALL");
    for (std::size_t i = 0; i < std::size(kCategories); ++i) {
        setenv(kCategories[i].variable, chosen[i].c_str(), 1);
    }
    std::setlocale(LC_ALL, "");
}

namespace {

// The same options and exit codes in both languages; the usage page's line is added after.
QString HelpText(Language language) {
    if (language == Language::kChinese) {
        return QStringLiteral("用法：quorvane [--auto | --help | --version | --usage-page]\n"
                              "\n"
                              "为一个买家账号申请电商平台试用中心的免费试用商品：在程序的窗口中登录，\n"
                              "采集商品，勾选后申请。\n"
                              "\n"
                              "  --auto          自动运行：用记住的登录、保存的采集计划、勾选条件和申请节奏，\n"
                              "                  不显示窗口。退出码：0 运行结束（见摘要），3 没有记住的登录，\n"
                              "                  4 登录已失效，5 没有保存的采集计划，6 窗口已连续申请 30 分钟，\n"
                              "                  本次运行放弃，1 另一个自动运行正在进行或其他故障\n"
                              "  --auto --dry-run  同上，直到勾选为止，然后列出将要申请的商品；\n"
                              "                  不申请，也不记录\n"
                              "  -h, --help      显示本说明后退出\n"
                              "  --version       显示版本后退出\n"
                              "  --usage-page    显示使用说明页面的位置后退出（找不到时退出码为 1）\n"
                              "\n");
    }
    return QStringLiteral("Usage: quorvane [--auto | --help | --version | --usage-page]\n"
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
                          "  --usage-page    show where the usage page is and end (exit code 1 when it is\n"
                          "                  missing)\n"
                          "\n");
}

// The line scripts read, "Usage page: <path>" in English.
QString UsagePageLine(Language language, const QString& page) {
    if (language == Language::kChinese) {
        return QStringLiteral("使用说明：") + (page.isEmpty() ? QStringLiteral("未找到") : page);
    }
    return QStringLiteral("Usage page: ") + (page.isEmpty() ? QStringLiteral("not found") : page);
}

} // namespace

CommandLineAnswer AnswerCommandLine(const QStringList& arguments, const QString& programDir, Language language) {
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
            return {
                true, 0, (HelpText(language) + UsagePageLine(language, page) + QLatin1Char('\n')).toStdString(), {}};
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

bool PrepareBrowserEnvironment(bool root, const QString& browserHelper) {
    bool said = false;
    if (!browserHelper.isEmpty() && !qEnvironmentVariableIsSet("QTWEBENGINEPROCESS_PATH")) {
        qputenv("QTWEBENGINEPROCESS_PATH", QFile::encodeName(browserHelper));
    }
    if (root && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        std::fputs("quorvane: running as root, the embedded browser runs without its sandbox\n", stderr);
        said = true;
    }
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS")) {
        // The browser forks its renderers from a zygote, which holds them in its sandbox. A second,
        // unsandboxed zygote waits only for helpers that run outside the sandbox; the network
        // service and the GPU already run in this process, so at the login page it forks nothing
        // and costs a process of its own (about 50 MB resident). Such a helper, when one is
        // needed, is started directly instead.
        QByteArray flags = "--disable-background-networking --disable-component-update --no-unsandboxed-zygote";
        // Without the sandbox (the engine reads the variable as set, whatever its value) the other
        // zygote has no sandbox to start its renderers in and only forks the one renderer, which
        // is then started directly too; the engine allows that only without the sandbox.
        if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
            flags += " --no-zygote";
        }
        // Measured at the login page and left out, as they save nothing there: --in-process-gpu and
        // --disable-gpu (the GPU is a thread of this process already), --renderer-process-limit=1
        // and --process-per-site (one page, one renderer), the network service in process (it is);
        // --js-flags=--lite-mode saves 2 MB for scripts that run slower.
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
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
