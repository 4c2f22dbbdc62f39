// Start-up before any window: the command-line queries, the usage page's lookup in a build tree
// and in an installed layout, the browser's environment and its quieted context log, the process
// kept out of core files and debuggers.

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <clocale>
#include <cstdlib>
#include <langinfo.h>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "AppTesting.h"
#include "app/common/Addresses.h"
#include "app/common/Startup.h"

namespace {

// Checks the start-up helpers from app one at a time. Each test sets up a throwaway folder tree in
// a QTemporaryDir or a set of environment variables, calls one app function and compares what it
// returns or leaves behind; WriteFile makes the files the lookups must find. The two parameterised
// suites keep their cases in structs, with a PrintTo so test listings show each case's name. Tests
// that change the locale or process limits for good run in a forked child and report through a
// pipe or the exit code. The environment test puts variables back with SavedVariable, and the
// logging test restores the message handler it replaced.
void WriteFile(const QString& path) {
    // mkpath creates every missing parent, so one call can lay out a nested tree such as
    // usr/share/quorvane.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<html></html>");
}

// A build tree holds the page beside the program; an installed layout under share/quorvane.
class UsagePageLookup : public ::testing::Test {
protected:
    // Resolves a path under the fixture's temporary root, so every tree a test builds goes away
    // with the QTemporaryDir.
    QString Path(const QString& relative) const { return QDir(dir.path()).filePath(relative); }
    // Created fresh for each test; each test checks isValid before using it.
    QTemporaryDir dir;
};

// The order of steps matters: the installed page is written first, so the last check proves the
// page beside the program wins while both exist.
TEST_F(UsagePageLookup, FindsThePageBesideTheProgramFirstThenInTheDataFolderElseNothing) {
    ASSERT_TRUE(dir.isValid());
    const QString bin = Path(QStringLiteral("usr/bin"));
    QDir().mkpath(bin);
    // With neither file present the lookup gives an empty string, not a guessed path.
    EXPECT_EQ(app::FindUsagePage(bin), QString());

    WriteFile(Path(QStringLiteral("usr/share/quorvane/usage.html")));
    EXPECT_EQ(app::FindUsagePage(bin), Path(QStringLiteral("usr/share/quorvane/usage.html")));

    WriteFile(Path(QStringLiteral("usr/bin/usage.html")));
    EXPECT_EQ(app::FindUsagePage(bin), Path(QStringLiteral("usr/bin/usage.html")));
}

// Both candidate names exist only as directories, so the lookup has to check what kind of entry it
// found, not just that the path exists.
TEST_F(UsagePageLookup, AFolderOfThatNameIsNoPage) {
    ASSERT_TRUE(dir.isValid());
    QDir().mkpath(Path(QStringLiteral("bin/usage.html")));
    QDir().mkpath(Path(QStringLiteral("share/quorvane/usage.html")));
    EXPECT_EQ(app::FindUsagePage(Path(QStringLiteral("bin"))), QString());
}

TEST_F(UsagePageLookup, FindsTheLoginWindowsProgramBesideTheProgramThenInTheLibexecFolder) {
    ASSERT_TRUE(dir.isValid());
    const QString bin = Path(QStringLiteral("usr/bin"));
    QDir().mkpath(bin);
    const QString installed = Path(QStringLiteral("usr/libexec/quorvane/quorvane-login"));
    WriteFile(installed);
    // The file exists but has no execute bit, and that is not enough.
    EXPECT_EQ(app::FindLoginHelper(bin), QString()) << "not executable";

    // Owner read, write and execute are enough for the lookup to accept the installed file.
    QFile::setPermissions(installed, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(app::FindLoginHelper(bin), installed);

    const QString beside = Path(QStringLiteral("usr/bin/quorvane-login"));
    WriteFile(beside);
    QFile::setPermissions(beside, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Once both copies exist and are executable, the one in the program's own folder is preferred.
    EXPECT_EQ(app::FindLoginHelper(bin), beside);
}

TEST_F(UsagePageLookup, FindsTheBrowserHelperBesideTheLoginProgramOnly) {
    ASSERT_TRUE(dir.isValid());
    const QString libexec = Path(QStringLiteral("usr/libexec/quorvane"));
    QDir().mkpath(libexec);
    QDir().mkpath(Path(QStringLiteral("usr/bin/quorvane-browser")));
    // From usr/bin only a folder of the helper's name is beside it, which must not count.
    EXPECT_EQ(app::FindBrowserHelper(Path(QStringLiteral("usr/bin"))), QString()) << "a folder of that name";

    const QString helper = Path(QStringLiteral("usr/libexec/quorvane/quorvane-browser"));
    WriteFile(helper);
    EXPECT_EQ(app::FindBrowserHelper(libexec), QString()) << "not executable";
    QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(app::FindBrowserHelper(libexec), helper);
    // From usr the helper lies two levels down, so looking only beside the given folder finds
    // nothing.
    EXPECT_EQ(app::FindBrowserHelper(Path(QStringLiteral("usr"))), QString());
}

// Ties UsagePageUrl to FindUsagePage: when nothing is found, the URL falls back to usage.html in
// the program's folder, whether or not that file exists.
TEST(UsagePage, TheRunningProgramUsesTheLookupFromItsOwnFolder) {
    const QString found = app::FindUsagePage(app::ProgramDir());
    const QString expected = found.isEmpty() ? QDir(app::ProgramDir()).filePath(QStringLiteral("usage.html")) : found;
    EXPECT_EQ(app::UsagePageUrl(), QUrl::fromLocalFile(expected));
    EXPECT_EQ(app::ProgramDir(), QCoreApplication::applicationDirPath());
}

struct QueryCase {
    const char* name;
    std::vector<QString> arguments;
    bool installed; // the page is in the data folder
    // True when AnswerCommandLine answers the query itself; false leaves the arguments for the
    // toolkit to parse.
    bool handled;
    // Only the missing-page case expects 1; every other case, handled or not, expects 0.
    int exitCode;
    // A text without a newline is looked for as one whole line in the answer; any other text must
    // equal the answer exactly.
    std::string text; // "%page" stands for the page's path
    bool error;       // something goes to standard error
    // Defaults to English, so most cases can leave it out.
    app::Language language = app::Language::kEnglish;
};

// Named in test listings by the case's name.
void PrintTo(const QueryCase& c, std::ostream* out) {
    *out << c.name;
}

class CommandLine : public ::testing::TestWithParam<QueryCase> {};

TEST_P(CommandLine, AnswersTheQueriesAndLeavesEverythingElseToQt) {
    const QueryCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Only the usr/bin folder is passed in; when the case wants it, the page goes in the data
    // folder under the same usr.
    const QString bin = QDir(dir.path()).filePath(QStringLiteral("usr/bin"));
    QDir().mkpath(bin);
    const QString page = QDir(dir.path()).filePath(QStringLiteral("usr/share/quorvane/usage.html"));
    if (c.installed) {
        WriteFile(page);
    }
    // The first element stands for the program's own name, as argv[0] would, so the cases list
    // only the real arguments.
    QStringList arguments{QStringLiteral("quorvane")};
    for (const QString& argument : c.arguments) {
        arguments << argument;
    }

    const app::CommandLineAnswer answer = app::AnswerCommandLine(arguments, bin, c.language);

    EXPECT_EQ(answer.handled, c.handled);
    EXPECT_EQ(answer.exitCode, c.exitCode);
    std::string expected = c.text;
    // Only the first marker is replaced, and 5 is the length of "%page"; "%page\n" becomes the
    // page's full path followed by a newline.
    if (const auto at = expected.find("%page"); at != std::string::npos) {
        expected.replace(at, 5, page.toStdString());
    }
    // For example "Usage page: %page" has no newline, so the help need only contain that line
    // followed by "\n"; an empty text has to equal the whole answer.
    if (c.text.find('\n') == std::string::npos && !c.text.empty()) {
        // A line of a longer text.
        EXPECT_NE(answer.text.find(expected + "\n"), std::string::npos) << answer.text;
    } else {
        EXPECT_EQ(answer.text, expected);
    }
    // Only whether anything went to standard error is checked, not what it says.
    EXPECT_EQ(!answer.error.empty(), c.error) << answer.error;
}

// FirstQueryWins shows that only the earliest query is answered; VersionAfterOtherArguments shows
// that toolkit options before a query do not hide it.
INSTANTIATE_TEST_SUITE_P(
    Queries, CommandLine,
    ::testing::Values(
        QueryCase{"NoArguments", {}, true, false, 0, "", false},
        QueryCase{
            "QtAndBrowserOptionsPassThrough",
            {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--remote-debugging-port=9")},
            true,
            false,
            0,
            "",
            false},
        QueryCase{"Version", {QStringLiteral("--version")}, true, true, 0, "quorvane " QUORVANE_VERSION "\n", false},
        QueryCase{"VersionAfterOtherArguments",
                  {QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("--version")},
                  false,
                  true,
                  0,
                  "quorvane " QUORVANE_VERSION "\n",
                  false},
        QueryCase{"UsagePageInstalled", {QStringLiteral("--usage-page")}, true, true, 0, "%page\n", false},
        QueryCase{"UsagePageMissing", {QStringLiteral("--usage-page")}, false, true, 1, "", true},
        QueryCase{"HelpNamesTheOptions",
                  {QStringLiteral("--help")},
                  true,
                  true,
                  0,
                  "Usage: quorvane [--auto | --help | --version | --usage-page]",
                  false},
        QueryCase{"HelpShowsThePage", {QStringLiteral("-h")}, true, true, 0, "Usage page: %page", false},
        QueryCase{"HelpWithoutThePage", {QStringLiteral("--help")}, false, true, 0, "Usage page: not found", false},
        QueryCase{"ChineseHelpShowsThePage",
                  {QStringLiteral("--help")},
                  true,
                  true,
                  0,
                  QStringLiteral("使用说明：%page").toStdString(),
                  false,
                  app::Language::kChinese},
        QueryCase{"ChineseHelpWithoutThePage",
                  {QStringLiteral("-h")},
                  false,
                  true,
                  0,
                  QStringLiteral("使用说明：未找到").toStdString(),
                  false,
                  app::Language::kChinese},
        QueryCase{"ChineseLeavesTheVersionAsItIs",
                  {QStringLiteral("--version")},
                  true,
                  true,
                  0,
                  "quorvane " QUORVANE_VERSION "\n",
                  false,
                  app::Language::kChinese},
        QueryCase{"ChineseLeavesThePagePathBare",
                  {QStringLiteral("--usage-page")},
                  true,
                  true,
                  0,
                  "%page\n",
                  false,
                  app::Language::kChinese},
        QueryCase{"FirstQueryWins",
                  {QStringLiteral("--version"), QStringLiteral("--help")},
                  true,
                  true,
                  0,
                  "quorvane " QUORVANE_VERSION "\n",
                  false}),
    [](const ::testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });

struct LocaleCase {
    const char* lcAll; // null: unset
    const char* lcMessages;
    const char* lang;
    app::Language language;
};

// The first set and non-empty of LC_ALL, LC_MESSAGES and LANG decides, by its language part only.
TEST(MessageLanguage, TheVariableThatDecidesMessagesNamesChinese) {
    using app::Language;
    // Traces: "zha_CN" is English because its language part is "zha", not "zh"; "ZH_cn" fails on
    // case; with LC_ALL empty and LC_MESSAGES "POSIX", LC_MESSAGES decides, so the Chinese LANG is
    // ignored.
    const LocaleCase cases[] = {
        {nullptr, nullptr, nullptr, Language::kEnglish},
        {nullptr, nullptr, "zh_CN.UTF-8", Language::kChinese},
        {nullptr, nullptr, "zh_TW.Big5", Language::kChinese},
        {nullptr, nullptr, "zh", Language::kChinese},
        {nullptr, nullptr, "zh@pinyin", Language::kChinese},
        {nullptr, nullptr, "en_US.UTF-8", Language::kEnglish},
        {nullptr, nullptr, "C.UTF-8", Language::kEnglish},
        {nullptr, nullptr, "zha_CN", Language::kEnglish}, // Zhuang, not Chinese
        {nullptr, nullptr, "ZH_cn", Language::kEnglish},  // not a locale name
        {nullptr, "zh_CN.UTF-8", "en_US.UTF-8", Language::kChinese},
        {nullptr, "en_GB.UTF-8", "zh_CN.UTF-8", Language::kEnglish},
        {"C", "zh_CN.UTF-8", "zh_CN.UTF-8", Language::kEnglish},
        {"zh_SG.UTF-8", "en_US.UTF-8", nullptr, Language::kChinese},
        {"", "", "zh_CN.GB18030", Language::kChinese}, // empty counts as unset
        {"", "POSIX", "zh_CN.UTF-8", Language::kEnglish},
    };
    for (const LocaleCase& c : cases) {
        // The three values are passed to the function directly, so the process environment is
        // neither read nor changed; the trace shows an unset value as "-".
        EXPECT_EQ(app::MessageLanguage(c.lcAll, c.lcMessages, c.lang), c.language)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

// Whatever locale the program is started with, the toolkit then finds a UTF-8 character type
// through the environment (as it checks: setlocale(LC_ALL, "") then the codeset), so it has nothing
// to warn of; the language of messages is the one the variables named; a UTF-8 start is left alone.
// Each case runs in a child process of its own, since the function changes the environment.
TEST(Utf8Locale, AnyStartGivesAUtf8CharacterTypeAndKeepsTheLanguage) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        app::Language language;
        bool untouched; // the variables stay as they were
    };
    using app::Language;
    // Every row must end with a UTF-8 character type; the language follows the variables as given,
    // and only starts that already name a UTF-8 locale through the deciding variable are expected
    // untouched.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, Language::kEnglish, false},           // cron, env -i
        {"C", nullptr, "zh_CN.UTF-8", Language::kEnglish, false},         // LC_ALL=C over a UTF-8 LANG
        {nullptr, nullptr, "POSIX", Language::kEnglish, false},
        {"zh_TW.UTF-8", nullptr, nullptr, Language::kChinese, false},     // a locale not installed
        {nullptr, nullptr, "zh_CN.GB18030", Language::kChinese, false},   // installed or not: not UTF-8
        {nullptr, "zh_CN.UTF-8", "C", Language::kChinese, false},
        {nullptr, nullptr, "C.UTF-8", Language::kEnglish, true},
        {"C.UTF-8", nullptr, "zh_CN.GB18030", Language::kEnglish, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + " " + (c.lcMessages ? c.lcMessages : "-") + " " +
                     (c.lang ? c.lang : "-"));
        // The child sends three characters back: 'u' for a UTF-8 codeset, 'z' or 'e' for the
        // language, and 't' when the variables were left as they were.
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        // The fork gives each case its own copy of the environment and locale, so whatever
        // UseUtf8Locale sets dies with the child.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(report[0]);
            // Every locale variable is cleared first, so only the case's three values decide,
            // never one inherited from the test runner.
            for (const char* name : {"LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LC_NUMERIC", "LC_TIME", "LC_COLLATE",
                                     "LC_MONETARY", "LC_PAPER", "LC_NAME", "LC_ADDRESS", "LC_TELEPHONE",
                                     "LC_MEASUREMENT", "LC_IDENTIFICATION", "LANG"}) {
                unsetenv(name);
            }
            if (c.lcAll) setenv("LC_ALL", c.lcAll, 1);
            if (c.lcMessages) setenv("LC_MESSAGES", c.lcMessages, 1);
            if (c.lang) setenv("LANG", c.lang, 1);
            app::UseUtf8Locale();
            // As the toolkit and every process started from here will see it.
            const bool utf8 = std::setlocale(LC_ALL, "") != nullptr &&
                              std::string(nl_langinfo(CODESET)) == "UTF-8";
            // Untouched means LC_CTYPE was not added and an LC_ALL the case set was not removed.
            const bool untouched = std::getenv("LC_CTYPE") == nullptr &&
                                   (c.lcAll == nullptr || std::getenv("LC_ALL") != nullptr);
            const char answer[] = {utf8 ? 'u' : '-', app::MessageLanguage() == Language::kChinese ? 'z' : 'e',
                                   untouched ? 't' : '-'};
            // _exit skips exit handlers and test teardown, which would otherwise run again in the
            // copied process; the status is 1 only when the write came up short.
            _exit(write(report[1], answer, sizeof answer) == sizeof answer ? 0 : 1);
        }
        // The parent closes its write end so that read sees end of file if the child dies without
        // writing.
        close(report[1]);
        char answer[3] = {};
        // got stays below 3 when the child failed before writing, and that fails the check below.
        const ssize_t got = read(report[0], answer, sizeof answer);
        close(report[0]);
        int status = 0;
        // The child is reaped before the read count is checked, so a short read leaves no zombie
        // behind.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_EQ(got, 3);
        EXPECT_EQ(answer[0], 'u');
        EXPECT_EQ(answer[1], c.language == Language::kChinese ? 'z' : 'e');
        EXPECT_EQ(answer[2] == 't', c.untouched);
    }
}

// The program itself, as a user or a script runs it: the same options and the usage page's line in
// both languages, the English line exactly as scripts read it.
TEST(MessageLanguage, TheProgramsHelpSpeaksTheLocalesLanguage) {
    // Starts the built program with LC_MESSAGES removed and LC_ALL and LANG set; an empty QString
    // still sets the variable, to the empty value the language rules treat as unset.
    auto run = [](const QString& lcAll, const QString& lang, const QStringList& arguments) {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("LC_MESSAGES"));
        environment.insert(QStringLiteral("LC_ALL"), lcAll);
        environment.insert(QStringLiteral("LANG"), lang);
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(QUORVANE_PROGRAM), arguments);
        // Waits up to 30 seconds; a failure is recorded, but whatever the program wrote is still
        // returned.
        EXPECT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_TRUE(program.readAllStandardError().isEmpty());
        return QString::fromUtf8(program.readAllStandardOutput());
    };
    // The path comes from the program's own --usage-page answer, given under a Chinese LC_ALL, so
    // the help checks below compare against the path the program reports.
    const QString page = run(QStringLiteral("zh_CN.UTF-8"), {}, {QStringLiteral("--usage-page")}).trimmed();
    ASSERT_FALSE(page.isEmpty());
    const QString english = run({}, QStringLiteral("en_US.UTF-8"), {QStringLiteral("--help")});
    const QString chinese = run({}, QStringLiteral("zh_CN.UTF-8"), {QStringLiteral("--help")});
    // LC_ALL=C overrides a Chinese LANG and must give exactly the English help; a Chinese LC_ALL
    // overrides LANG=C in the same way.
    EXPECT_EQ(run(QStringLiteral("C"), QStringLiteral("zh_CN.UTF-8"), {QStringLiteral("-h")}), english);
    EXPECT_EQ(run(QStringLiteral("zh_TW.UTF-8"), QStringLiteral("C"), {QStringLiteral("-h")}), chinese);

    EXPECT_TRUE(english.startsWith(QStringLiteral("Usage: quorvane "))) << english.toStdString();
    // The English page line must be the last line, spelt as in the unit cases, so a script can
    // take the path after "Usage page: ".
    EXPECT_TRUE(english.endsWith(QStringLiteral("\nUsage page: ") + page + QLatin1Char('\n'))) << english.toStdString();
    EXPECT_TRUE(chinese.startsWith(QStringLiteral("用法：quorvane "))) << chinese.toStdString();
    EXPECT_TRUE(chinese.endsWith(QStringLiteral("\n使用说明：") + page + QLatin1Char('\n'))) << chinese.toStdString();
    EXPECT_FALSE(chinese.contains(QStringLiteral("Usage page")));
    // The same options, spelt alike, in the same order.
    const QRegularExpression option(QStringLiteral("(?<![\\w-])-{1,2}[a-z][a-z-]*"));
    auto options = [&option](const QString& text) {
        QStringList found;
        for (auto match = option.globalMatch(text); match.hasNext();) {
            found << match.next().captured();
        }
        return found;
    };
    // Up to the usage page's line, whose path is no option.
    auto body = [](const QString& text) { return text.left(text.lastIndexOf(QLatin1Char('\n'), -2)); };
    EXPECT_EQ(options(body(chinese)), options(body(english)));
    // At least ten options keeps the comparison from passing on two empty lists.
    EXPECT_GE(options(body(english)).size(), 10);
    // Lines a terminal of 80 columns shows whole; a Chinese character takes two.
    for (const QString& text : {english, chinese}) {
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            // The page line is skipped because its length depends on where the tree lies.
            if (line.startsWith(QStringLiteral("Usage page: ")) || line.startsWith(QStringLiteral("使用说明："))) {
                continue;
            }
            qsizetype columns = 0;
            for (const QChar c : line) {
                // Every character from U+1100 up counts as two columns: "用法：quorvane " takes 3×2 +
                // 9 = 15.
                columns += c.unicode() >= 0x1100 ? 2 : 1;
            }
            EXPECT_LE(columns, 80) << line.toStdString();
        }
    }
}

// Restores an environment variable when the test ends.
class SavedVariable {
public:
    // Records whether the variable was set, and its value, at construction; a null from getenv
    // leaves set_ false.
    explicit SavedVariable(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) {
            value_ = value;
            set_ = true;
        }
    }
    // Puts the old value back, or unsets the variable when it had none, so a case can set and
    // clear variables freely.
    ~SavedVariable() {
        if (set_) {
            setenv(name_, value_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept; every caller here passes a string literal, which outlives the
    // object.
    const char* name_;
    std::string value_;
    bool set_ = false;
};

struct EnvironmentCase {
    const char* name;
    // Passed as PrepareBrowserEnvironment's root argument rather than read from the real user id,
    // so the root cases run under any account.
    bool root;
    const char* sandboxBefore; // null: unset
    const char* flagsBefore;   // null: unset
    // The expected return value; it must also match whether anything was printed to standard
    // error.
    bool said;
    // The expected values afterwards, with "(unset)" standing for a missing variable.
    const char* sandboxAfter;
    const char* flagsAfter;
    // The browser helper found beside the login program (empty: none), what the user set for the
    // engine's helper program (null: unset), and what the engine is told.
    const char* helper = "";
    const char* processPathBefore = nullptr;
    // These defaults describe a case with no helper found and no user setting, which leaves the
    // variable unset.
    const char* processPathAfter = "(unset)";
};

void PrintTo(const EnvironmentCase& c, std::ostream* out) {
    *out << c.name;
}

class BrowserEnvironment : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(BrowserEnvironment, SandboxOffOnlyAsRootAndTheUsersFlagsKept) {
    const EnvironmentCase& c = GetParam();
    // The three savers restore the runner's own values after each case, in reverse order of
    // construction.
    SavedVariable sandbox("QTWEBENGINE_DISABLE_SANDBOX");
    SavedVariable flags("QTWEBENGINE_CHROMIUM_FLAGS");
    SavedVariable processPath("QTWEBENGINEPROCESS_PATH");
    auto set = [](const char* name, const char* value) {
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    };
    set("QTWEBENGINE_DISABLE_SANDBOX", c.sandboxBefore);
    set("QTWEBENGINE_CHROMIUM_FLAGS", c.flagsBefore);
    set("QTWEBENGINEPROCESS_PATH", c.processPathBefore);

    // Capture surrounds only this call, so anything printed is tied to it.
    testing::internal::CaptureStderr();
    const bool said = app::PrepareBrowserEnvironment(c.root, QString::fromUtf8(c.helper));
    const std::string printed = testing::internal::GetCapturedStderr();

    EXPECT_EQ(said, c.said);
    // A case that reports it said something must have printed, and a quiet case must have printed
    // nothing.
    EXPECT_EQ(printed.empty(), !c.said) << printed;
    // getenv's null becomes "(unset)" so it can be compared with the cases.
    auto value = [](const char* name) { return std::string(std::getenv(name) ? std::getenv(name) : "(unset)"); };
    EXPECT_EQ(value("QTWEBENGINE_DISABLE_SANDBOX"), c.sandboxAfter);
    EXPECT_EQ(value("QTWEBENGINE_CHROMIUM_FLAGS"), c.flagsAfter);
    EXPECT_EQ(value("QTWEBENGINEPROCESS_PATH"), c.processPathAfter);
}

// What the engine is given, with the sandbox on, when the user set no flags.
constexpr const char* kSandboxedFlags =
    "--disable-background-networking --disable-component-update --no-unsandboxed-zygote";
// The same list with --no-zygote added, used whenever the sandbox is off.
constexpr const char* kUnsandboxedFlags =
    "--disable-background-networking --disable-component-update --no-unsandboxed-zygote --no-zygote";

// An empty sandbox value still counts as set here, unlike the locale variables; the user's own
// flags replace the defaults entirely, with or without the sandbox.
INSTANTIATE_TEST_SUITE_P(
    Users, BrowserEnvironment,
    ::testing::Values(
        EnvironmentCase{"NormalUserKeepsTheSandbox", false, nullptr, nullptr, false, "(unset)", kSandboxedFlags},
        EnvironmentCase{"RootTurnsItOffAndSaysSo", true, nullptr, nullptr, true, "1", kUnsandboxedFlags},
        EnvironmentCase{"RootWithItAlreadyOffSaysNothing", true, "1", nullptr, false, "1", kUnsandboxedFlags},
        // The engine takes the variable as set whatever its value: no zygote without a sandbox.
        EnvironmentCase{"UserWithItOffEvenEmptyHasNoZygote", false, "", nullptr, false, "", kUnsandboxedFlags},
        EnvironmentCase{"TheUsersFlagsWin", false, nullptr, "--disable-gpu", false, "(unset)", "--disable-gpu"},
        EnvironmentCase{"TheUsersFlagsWinWithoutTheSandbox", true, nullptr, "--disable-gpu", true, "1",
                        "--disable-gpu"},
        // The helper beside the login program starts the browser's processes, sandbox or not,
        // unless the user named one.
        EnvironmentCase{"TheHelperBesideTheLoginProgram", false, nullptr, nullptr, false, "(unset)", kSandboxedFlags,
                        "/opt/q/libexec/quorvane-browser", nullptr, "/opt/q/libexec/quorvane-browser"},
        EnvironmentCase{"TheHelperAsRoot", true, nullptr, nullptr, true, "1", kUnsandboxedFlags,
                        "/opt/q/libexec/quorvane-browser", nullptr, "/opt/q/libexec/quorvane-browser"},
        EnvironmentCase{"TheUsersHelperWins", false, nullptr, nullptr, false, "(unset)", kSandboxedFlags,
                        "/opt/q/libexec/quorvane-browser", "/usr/lib/qt6/libexec/QtWebEngineProcess",
                        "/usr/lib/qt6/libexec/QtWebEngineProcess"},
        EnvironmentCase{"NoHelperFound", false, nullptr, nullptr, false, "(unset)", kSandboxedFlags, "", nullptr,
                        "(unset)"}),
    [](const ::testing::TestParamInfo<EnvironmentCase>& info) { return std::string(info.param.name); });

// In a child of its own, so this process stays as it was. Each failed check is a bit of the exit code.
TEST(ProcessSeal, NoCoreFileNoDebuggerAndWhatItStartsKeepsTheLimit) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int failed = 0;
        // A process normally starts dumpable; if this one does not, the later check for 0 proves
        // nothing, so that case gets its own bit.
        if (prctl(PR_GET_DUMPABLE) != 1)
            failed |= 1; // the check could not tell
        // || short-circuits, so SealProcess is not called when LimitCoreDumps fails.
        if (!app::LimitCoreDumps() || !app::SealProcess())
            failed |= 2;
        rlimit core{};
        // Both the soft and the hard limit must be zero; a zero hard limit is what stops an
        // unprivileged child from raising it again.
        if (getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_cur != 0 || core.rlim_max != 0)
            failed |= 4;
        if (prctl(PR_GET_DUMPABLE) != 0)
            failed |= 8;
        // Raising it again takes a privilege this process should not use.
        if (geteuid() != 0) {
            // Skipped for root, which may raise a hard limit; for anyone else a successful call
            // means the hard limit was left above zero.
            const rlimit back{RLIM_INFINITY, RLIM_INFINITY};
            if (setrlimit(RLIMIT_CORE, &back) == 0)
                failed |= 16;
        }
        // A shell started through system() inherits the limit, and ulimit -c prints 0 when it
        // carried over.
        const int sh = system("test \"$(ulimit -c)\" = 0");
        if (!WIFEXITED(sh) || WEXITSTATUS(sh) != 0)
            failed |= 32;
        // Bits add up: 12 means both the limit check (4) and the dumpable check (8) failed, and
        // all six bits fit in the eight an exit status keeps.
        _exit(failed);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code to read, so that is ruled out first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Global so that the plain-function handler can append to it; the test clears it before installing
// the handler.
std::vector<std::string> recorded;

// Sees only messages that pass category filtering, so whatever is missing here was dropped before
// output.
void Record(QtMsgType, const QMessageLogContext&, const QString& message) {
    recorded.push_back(message.toStdString());
}

TEST(BrowserLogging, TheContextDumpAndTheSecondSandboxNoteAreDroppedWarningsAreNot) {
    recorded.clear();
    const QtMessageHandler before = qInstallMessageHandler(Record);
    // Given true, the call is expected to turn off info and debug for qt.webenginecontext while
    // leaving its warnings on.
    app::QuietBrowserLogging(true);

    QLoggingCategory context("qt.webenginecontext");
    EXPECT_FALSE(context.isInfoEnabled());
    EXPECT_FALSE(context.isDebugEnabled());
    EXPECT_TRUE(context.isWarningEnabled());
    // A sibling category keeps info, so the rule must not cover all of qt.webengine.
    EXPECT_TRUE(QLoggingCategory("qt.webengine.other").isInfoEnabled());

    qCInfo(context, "GL Type: disabled");
    // This note goes through the default category, yet it must be dropped too, while both warnings
    // below still get through.
    qInfo("Sandboxing disabled by user.");
    qCWarning(context, "a real warning");
    qWarning("another warning");

    // The old handler and the default rules are put back before the final check, so a failed
    // expectation still leaves later tests logging as usual.
    qInstallMessageHandler(before);
    // An empty rule string replaces the rules QuietBrowserLogging set.
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(recorded, (std::vector<std::string>{"a real warning", "another warning"}));
}

} // namespace
