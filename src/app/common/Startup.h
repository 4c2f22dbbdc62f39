#pragma once

// What the program does before its first window: the command-line queries, which need no display,
// and the embedded browser's settings, which must be in place before the browser starts.

#include <QString>
#include <QStringList>
#include <string>

namespace app {

// The answer to a command-line query. Other arguments are left to Qt and the browser.
struct CommandLineAnswer {
    bool handled = false; // the program prints `text` and `error` and ends with `exitCode`
    int exitCode = 0;
    std::string text;  // standard output, UTF-8
    std::string error; // standard error, UTF-8
};

// The language of the command line's texts.
enum class Language { kEnglish, kChinese };

// Chinese when the locale variable that decides the language of messages names Chinese ("zh",
// "zh_CN.UTF-8", "zh_TW", ...), English otherwise. That variable is the first set and not empty of
// LC_ALL, LC_MESSAGES and LANG, as the C library takes them; LANGUAGE is not read, nor is the
// locale required to be installed. The texts are UTF-8 whatever the locale's character set.
Language MessageLanguage(const char* lcAll, const char* lcMessages, const char* lang);
// The same, from this process's environment as it was when UseUtf8Locale ran (it may change it).
Language MessageLanguage();

// The windows, the browser and the toolkit read and write text as UTF-8 whatever the locale the
// program was started with (none from cron or `env -i`, "C", a GB18030 one, one not installed).
// When the environment's locale does not give a UTF-8 character type, the variables are set so
// that it does: the character type becomes the same locale in UTF-8 or else C.UTF-8, a category
// whose locale is not installed becomes C.UTF-8, and the rest stay, so that the program and every
// process it starts run as under C.UTF-8 and the toolkit has nothing to warn of. Call first in
// main, before any thread starts.
void UseUtf8Locale();

// --help, --version and --usage-page (where the usage page is found; exit code 1 when nowhere).
// --help speaks `language`; its last line names the usage page ("Usage page: <path>", in Chinese
// "使用说明：<path>"), and --usage-page prints the bare path in every language, for scripts.
CommandLineAnswer AnswerCommandLine(const QStringList& arguments, const QString& programDir,
                                    Language language = MessageLanguage());

// "quorvane 0.1.0"
std::string VersionText();

// The program, its unattended run and its login process hold every cookie and the token. No core
// file is written of this process nor of any it starts (they inherit the limit); false when the
// system refused.
bool LimitCoreDumps();
// Nor can a debugger or another process of the same user attach to it or read its memory (a
// system administrator still can). Undone by starting another program (exec), so its children
// are not sealed by it; false when the system refused.
bool SealProcess();

// Chromium cannot run its sandbox as root: then it runs without and says so on stderr; true when
// it said so. Unless the user set the browser's flags, its own background traffic is turned off
// and it starts no process the login page does without: no unsandboxed zygote, and with the
// sandbox off no zygote at all (the renderer is started directly). The browser starts its helper
// processes from `browserHelper` (quorvane-browser, which holds less memory than the engine's own
// helper) unless it is empty or the user named a helper program (QTWEBENGINEPROCESS_PATH).
bool PrepareBrowserEnvironment(bool root, const QString& browserHelper = {});

// The browser's start-up dump of its context (surface type, init parameters) is not printed;
// its warnings are. QT_LOGGING_RULES still overrides this. When the program has said that the
// sandbox is off, the browser's own note saying the same is dropped, so it is said once.
void QuietBrowserLogging(bool sandboxOffSaid);

} // namespace app
