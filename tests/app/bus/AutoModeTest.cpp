// `quorvane --auto` end to end: the program itself, on the private bus with a real keyring, against
// the simulator; its exit codes, its summary, the history it leaves and the notification.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>

#include "BusTesting.h"
#include "app/common/AppSettings.h"
#include "app/common/GbkQt.h"
#include "app/common/HistoryWork.h"
#include "app/common/LockFolder.h"
#include "app/common/SessionVault.h"
#include "apply/ApplyLock.h"
#include "collect/CategoryTable.h"
#include "history/HistoryStore.h"
#include "history/Sqlite.h"
#include "http/CookieStore.h"
#include "support/OddFiles.h"
#include "support/Simulator.h"
#include "support/TempFolder.h"

namespace {

using testing_support::Simulator;

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;      // after the notes
    QString hostNote; // the first line of stderr when it is the note on host variables
    QString lockNote; // the line after it when it is the note on the lock folder's variable
};

// Said first on stderr when the host variables (the simulator's) all name this machine.
const QString kHostNote = QStringLiteral("quorvane: 主机地址由环境变量改写，都是本机：");
// Said next while QUORVANE_LOCK_FOLDER is set, as it is for every test here.
const QString kLockNote = QStringLiteral("quorvane: 锁文件的文件夹由环境变量改写：");

class AutoMode : public ::testing::Test {
protected:
    void SetUp() override {
        sim.SetItemsPerPage(4);
        collect::CollectPlan plan;
        plan.categories = {collect::CategoryTable()[5].number, collect::CategoryTable()[19].number};
        plan.pages = 1;
        ASSERT_TRUE(app::AppSettings().SavePlan(plan));
    }

    void StartKeyring() {
        const QString problem = keyring.Start();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    }

    // The login the user asked to remember, for the simulator's host: saved as the login window
    // pointed at the simulator saves it, under the entry of hosts on this machine.
    void RememberLogin(bool forTheSimulator = true) {
        SetRememberChoice(true);
        http::CookieStore store;
        store.SetFromHeader("http://127.0.0.1/", "sess=remembered-7f3a; Path=/; HttpOnly");
        std::vector<std::pair<std::string, std::string>> hosts;
        if (forTheSimulator) {
            hosts = sim.Environment();
        }
        bus_testing::ScopedVariables set(hosts);
        const app::VaultResult saved = app::SaveSessionNow(store.All());
        ASSERT_TRUE(saved.ok()) << saved.error.toStdString();
    }

    // "记住登录" as the settings file keeps it for the login of the simulator's hosts, which the
    // program runs under.
    void SetRememberChoice(bool on) {
        bus_testing::ScopedVariables set(sim.Environment());
        QSettings file(app::AppSettings::DefaultPath(), QSettings::IniFormat);
        app::SetRememberLogin(file, on);
    }

    void StartWith(const std::vector<std::pair<std::string, std::string>>& more) {
        Start({QStringLiteral("--auto")}, {}, more);
    }

    void Start(const QStringList& arguments = {QStringLiteral("--auto")}, const QString& applyWaitSeconds = {},
               const std::vector<std::pair<std::string, std::string>>& more = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        auto variables = sim.Environment();
        variables.insert(variables.end(), more.begin(), more.end());
        for (const auto& [name, value] : variables) {
            environment.insert(QString::fromStdString(name), QString::fromStdString(value));
        }
        if (!applyWaitSeconds.isEmpty()) {
            environment.insert(QStringLiteral("QUORVANE_APPLY_WAIT_SECONDS"), applyWaitSeconds);
        }
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(QUORVANE_PROGRAM), arguments);
        ASSERT_TRUE(program.waitForStarted(10000));
    }

    Outcome Finish(int timeoutMs = 60000) { return Finish(program, timeoutMs); }

    static Outcome Finish(QProcess& process, int timeoutMs) {
        Outcome outcome;
        EXPECT_TRUE(process.waitForFinished(timeoutMs));
        outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        outcome.out = QString::fromUtf8(process.readAllStandardOutput());
        outcome.err = QString::fromUtf8(process.readAllStandardError());
        for (auto [note, start] : {std::pair{&outcome.hostNote, kHostNote}, std::pair{&outcome.lockNote, kLockNote}}) {
            if (outcome.err.startsWith(start)) {
                const qsizetype end = outcome.err.indexOf(QLatin1Char('\n')) + 1;
                *note = outcome.err.left(end);
                outcome.err.remove(0, end);
            }
        }
        return outcome;
    }

    // The applications and runs the program left in the user's history.
    std::vector<history::ApplicationRow> Recorded() {
        history::HistoryStore store;
        EXPECT_EQ(store.Open(app::HistoryFolder()).status, history::OpenStatus::kOpen);
        return store.Applications({}, {history::SortKey::kTime, false}, 0, 1000);
    }

    // The unattended runs the program recorded.
    std::vector<history::AutoRunRecord> AutoRuns() {
        history::HistoryStore store;
        EXPECT_EQ(store.Open(app::HistoryFolder()).status, history::OpenStatus::kOpen);
        return store.AutoRunsEndedAfter(0, 100);
    }

    // The paths of every request the simulator received, in order.
    std::vector<std::string> Paths() const {
        std::vector<std::string> paths;
        for (const auto& request : sim.Requests()) {
            paths.push_back(request.target.substr(0, request.target.find('?')));
        }
        return paths;
    }

    Simulator sim;
    bus_testing::KeyringDaemon keyring;
    QProcess program;
};

TEST_F(AutoMode, RunsWithTheRememberedLoginAndSaysHowItWent) {
    StartKeyring();
    RememberLogin();
    bus_testing::NotificationService notifications;
    ASSERT_TRUE(notifications.Registered());

    Start();
    const Outcome outcome = Finish();
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.out.contains(QStringLiteral("采集完成：共 8 件"))) << outcome.out.toStdString();
    EXPECT_TRUE(outcome.out.contains(QStringLiteral("申请结束：成功 8，失败 0，重复 0"))) << outcome.out.toStdString();
    EXPECT_TRUE(outcome.out.contains(QStringLiteral("结束：勾选的商品都已申请")));

    // The token request carried the remembered login.
    const auto tokens = sim.RequestsTo("/json/token.htm");
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_NE(tokens[0].Header("Cookie").find("sess=remembered-7f3a"), std::string::npos);
    EXPECT_EQ(Recorded().size(), 8u);

    const QStringList seen = notifications.Fake().Seen();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_TRUE(seen[0].startsWith(QStringLiteral("Quorvane|Quorvane 自动运行结束|采集完成：共 8 件")))
        << seen[0].toStdString();
}

TEST_F(AutoMode, EndsWithItsExitCodeWhenItCannotRun) {
    struct Case {
        const char* name;
        bool keyring;
        bool choice; // "记住登录" ticked
        bool remembered;
        std::string token;
        int exitCode;
        QString said;
    };
    const Case cases[] = {
        // Off, the keyring is not even looked for: no keyring gives the same answer.
        {"box unticked, no keyring", false, false, false, "tok", 3,
         QStringLiteral("没有记住的登录：“记住登录”没有勾选")},
        {"no keyring", false, true, false, "tok", 3, QStringLiteral("没有记住的登录：无法记住登录")},
        {"nothing remembered", true, true, false, "tok", 3, QStringLiteral("没有记住的登录")},
        {"expired", true, true, true, "", 4, QStringLiteral("登录已失效")},
        {"a login page for a token", true, true, true, "<html>login</html>", 4, QStringLiteral("登录已失效")},
        // A login still in the keyring is not used once the box is unticked.
        {"box unticked, login kept", true, false, true, "tok", 3, QStringLiteral("没有记住的登录：“记住登录”没有勾选")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.keyring && !bus_testing::SecretsOnBus()) {
            StartKeyring();
        }
        if (c.remembered) {
            RememberLogin();
        }
        SetRememberChoice(c.choice);
        sim.SetToken(c.token);
        sim.ClearRequests();
        Start();
        const Outcome outcome = Finish();
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        EXPECT_TRUE(outcome.err.startsWith(c.said)) << outcome.err.toStdString();
        EXPECT_EQ(outcome.err.count(QLatin1Char('\n')), 1) << "one line: " << outcome.err.toStdString();
        EXPECT_TRUE(sim.RequestsTo("/json/ajax_get_item_list.htm").empty());
    }
    EXPECT_TRUE(Recorded().empty());
}

TEST_F(AutoMode, SettingsReadAsDefaultsAreNamedAndABadPaceOrGuardRefusesTheRun) {
    StartKeyring();
    RememberLogin();
    const struct {
        const char* key;
        const char* value;
        int exitCode;
    } cases[] = {
        {"pacing/row_pause_min_seconds", "soon", 1},
        {"pacing/page_pause_seconds", "-1", 1},
        {"guard/unclear_rows_in_a_row", "99", 1},
        {"guard/enabled", "maybe", 1},
        {"rules/price_from", "cheap", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const QString key = QLatin1String(c.key);
        {
            QSettings file(app::AppSettings().FilePath(), QSettings::IniFormat);
            file.setValue(key, QLatin1String(c.value));
        }
        sim.ClearRequests();
        Start();
        const Outcome outcome = Finish();
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.contains(key)) << outcome.err.toStdString();
        EXPECT_EQ(sim.RequestsTo("/json/ajax_get_item_list.htm").empty(), c.exitCode != 0);
        QSettings(app::AppSettings().FilePath(), QSettings::IniFormat).remove(key);
    }
}

TEST_F(AutoMode, RefusesWhenAHostVariableNamesAnotherMachine) {
    StartKeyring();
    RememberLogin();
    // The simulator is on this machine; only the token host is not.
    StartWith({{"QUORVANE_TOKEN_HOST", "token.example.com"}});
    const Outcome outcome = Finish();
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(outcome.err.startsWith(QStringLiteral("自动运行拒绝进行"))) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.contains(QStringLiteral("QUORVANE_TOKEN_HOST=token.example.com")));
    EXPECT_EQ(outcome.err.count(QLatin1Char('\n')), 1) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.hostNote.isEmpty()) << "the refusal says it: " << outcome.hostNote.toStdString();
    EXPECT_TRUE(outcome.out.isEmpty());
    EXPECT_TRUE(sim.Requests().empty());

    // Hosts on this machine only: the run goes on and says so first on stderr, as the window's
    // program does, in one line naming every variable; stdout holds the summary alone.
    StartWith({{"QUORVANE_TOKEN_HOST", sim.HostPort()}});
    const Outcome local = Finish();
    EXPECT_EQ(local.exitCode, 0) << local.err.toStdString();
    EXPECT_EQ(local.hostNote.count(QLatin1Char('\n')), 1) << local.err.toStdString();
    for (const auto& [name, value] : sim.Environment()) {
        EXPECT_TRUE(local.hostNote.contains(QString::fromStdString(name + "=" + value)))
            << name << " in " << local.hostNote.toStdString();
    }
    EXPECT_TRUE(local.err.isEmpty()) << local.err.toStdString();
    EXPECT_FALSE(local.out.contains(QStringLiteral("主机地址"))) << local.out.toStdString();
    EXPECT_TRUE(local.out.contains(QStringLiteral("申请结束：成功 8，失败 0，重复 0"))) << local.out.toStdString();

    // A refused run says it too, before its one line.
    SetRememberChoice(false);
    Start();
    const Outcome refused = Finish();
    EXPECT_EQ(refused.exitCode, 3);
    EXPECT_TRUE(refused.hostNote.startsWith(kHostNote)) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.startsWith(QStringLiteral("没有记住的登录"))) << refused.err.toStdString();
}

// Some hosts on this machine, the others real: a real login would go with its cookies to the
// local port, and be saved as the login of hosts on this machine. The unattended run and the
// window's program both refuse before any request, in one line naming the variables, as the run
// refuses a host elsewhere.
TEST_F(AutoMode, AMixOfRealHostsAndHostsOnThisMachineIsRefused) {
    StartKeyring();
    RememberLogin();
    auto cookieDomainReal = sim.Environment();
    std::erase_if(cookieDomainReal, [](const auto& v) { return v.first == "QUORVANE_COOKIE_DOMAIN"; });
    const struct {
        const char* name;
        QStringList arguments;
        std::vector<std::pair<std::string, std::string>> hosts;
        QString said;
    } cases[] = {
        {"the run, only the token host here",
         {QStringLiteral("--auto")},
         {{"QUORVANE_TOKEN_HOST", sim.HostPort()}},
         QStringLiteral("自动运行拒绝进行：环境变量只把部分主机地址改为本机（QUORVANE_TOKEN_HOST=")},
        {"the run, the real cookie domain",
         {QStringLiteral("--auto")},
         cookieDomainReal,
         QStringLiteral("自动运行拒绝进行：环境变量只把部分主机地址改为本机（QUORVANE_TRIAL_HOST=")},
        {"the window, only the token host here",
         {},
         {{"QUORVANE_TOKEN_HOST", sim.HostPort()}},
         QStringLiteral("quorvane: 拒绝启动：环境变量只把部分主机地址改为本机（QUORVANE_TOKEN_HOST=")},
        {"the window, the real cookie domain",
         {},
         cookieDomainReal,
         QStringLiteral("quorvane: 拒绝启动：环境变量只把部分主机地址改为本机（QUORVANE_TRIAL_HOST=")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : sim.Environment()) {
            environment.remove(QString::fromStdString(name));
        }
        for (const auto& [name, value] : c.hosts) {
            environment.insert(QString::fromStdString(name), QString::fromStdString(value));
        }
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(QUORVANE_PROGRAM), c.arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
        const Outcome outcome = Finish(process, 20000);
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_TRUE(outcome.err.startsWith(c.said)) << outcome.err.toStdString();
        EXPECT_EQ(outcome.err.count(QLatin1Char('\n')), 1) << outcome.err.toStdString();
        EXPECT_TRUE(outcome.out.isEmpty()) << outcome.out.toStdString();
        EXPECT_TRUE(sim.Requests().empty());
    }
}

// The lock files' folder moved by its variable is said on stderr after the hosts, naming it: two
// runs that disagree on it would never wait for each other. A preview takes no lock, so it runs
// without the variable too.
TEST_F(AutoMode, TheLockFolderVariableIsSaidOnStderr) {
    StartKeyring();
    RememberLogin();
    const QString folder = QString::fromLocal8Bit(qgetenv("QUORVANE_LOCK_FOLDER"));
    ASSERT_FALSE(folder.isEmpty()) << "the tests' own lock folder";
    const struct {
        const char* name;
        QStringList arguments;
        bool set;
    } cases[] = {
        {"a preview without it", {QStringLiteral("--auto"), QStringLiteral("--dry-run")}, false},
        {"a preview", {QStringLiteral("--auto"), QStringLiteral("--dry-run")}, true},
        {"a run", {QStringLiteral("--auto")}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : sim.Environment()) {
            environment.insert(QString::fromStdString(name), QString::fromStdString(value));
        }
        if (!c.set) {
            environment.remove(QStringLiteral("QUORVANE_LOCK_FOLDER"));
        }
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(QUORVANE_PROGRAM), c.arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
        const Outcome outcome = Finish(process, 60000);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
        EXPECT_TRUE(outcome.hostNote.startsWith(kHostNote)) << outcome.hostNote.toStdString();
        const QString said = kLockNote + QStringLiteral("QUORVANE_LOCK_FOLDER=") + folder +
                             QStringLiteral("；只与同样设置它的程序互相等待\n");
        EXPECT_EQ(outcome.lockNote, c.set ? said : QString());
        EXPECT_TRUE(outcome.err.isEmpty()) << outcome.err.toStdString();
    }
}

TEST_F(AutoMode, SigtermStopsAtOnceAndKeepsTheHistory) {
    StartKeyring();
    RememberLogin();
    // The third item's page never gets an answer.
    std::atomic<bool> hanging{false};
    sim.SetRoute("/item/" + std::to_string(sim.CategoryItem(collect::CategoryTable()[5].categoryId, 1, 2).id) + ".htm",
                 [&](const testing_support::RecordedRequest&) {
                     hanging = true;
                     testing_support::RawResponse held;
                     held.hold = true;
                     return held;
                 });
    Start();
    for (int i = 0; i < 3000 && !hanging; ++i) {
        QThread::msleep(10);
    }
    ASSERT_TRUE(hanging.load());
    {
        // It holds the remembered login: no core file of it.
        QFile limits(QStringLiteral("/proc/%1/limits").arg(program.processId()));
        ASSERT_TRUE(limits.open(QIODevice::ReadOnly));
        EXPECT_TRUE(limits.readAll().simplified().contains("Max core file size 0 0 bytes"));
    }
    {
        // A second run meanwhile would apply for the same items again.
        QProcess second;
        second.setProcessEnvironment(program.processEnvironment());
        second.start(QStringLiteral(QUORVANE_PROGRAM), {QStringLiteral("--auto")});
        const Outcome refused = Finish(second, 30000);
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_TRUE(refused.err.startsWith(QStringLiteral("另一个自动运行正在进行"))) << refused.err.toStdString();
    }
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    // The bound: gone within a second of the signal.
    const Outcome outcome = Finish(1000);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.out.contains(QStringLiteral("结束：已停止"))) << outcome.out.toStdString();
    const auto recorded = Recorded();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded.back().outcome, "申请成功");
    sim.Release();
}

TEST_F(AutoMode, ADryRunShowsWhatItWouldApplyForAndSendsNoApplyRequest) {
    StartKeyring();
    RememberLogin();
    bus_testing::NotificationService notifications;
    ASSERT_TRUE(notifications.Registered());
    const auto first = sim.CategoryItem(collect::CategoryTable()[5].categoryId, 1, 0);

    Start({QStringLiteral("--auto"), QStringLiteral("--dry-run")});
    const Outcome outcome = Finish();
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.out.contains(QStringLiteral("采集完成：共 8 件"))) << outcome.out.toStdString();
    EXPECT_TRUE(outcome.out.contains(QStringLiteral("勾选：8 件")));
    EXPECT_EQ(outcome.out.count(QStringLiteral("将申请：")), 8);
    const QString line = QStringLiteral("将申请：") + app::FromGbk(first.decodedTitle) + QStringLiteral("｜价格 ") +
                         QString::fromStdString(first.currentPrice) + QStringLiteral("｜份数 ") +
                         QString::fromStdString(first.totalNum) + QStringLiteral("｜人数 ") +
                         QString::fromStdString(first.requestNum) + QStringLiteral("｜机会 ");
    EXPECT_TRUE(outcome.out.contains(line)) << line.toStdString() << " in " << outcome.out.toStdString();
    EXPECT_TRUE(outcome.out.trimmed().endsWith(QStringLiteral("结束：预览，没有申请")));

    // The raw log: the token and the listing pages, nothing of an application.
    std::vector<std::string> expected = {"/json/token.htm", "/json/ajax_get_item_list.htm",
                                         "/json/ajax_get_item_list.htm"};
    EXPECT_EQ(Paths(), expected);
    EXPECT_TRUE(Recorded().empty());
    EXPECT_TRUE(AutoRuns().empty());
    EXPECT_TRUE(notifications.Fake().Seen().isEmpty());

    // Its exit codes are the run's.
    sim.SetToken("<html>login</html>");
    sim.ClearRequests();
    Start({QStringLiteral("--auto"), QStringLiteral("--dry-run")});
    const Outcome expired = Finish();
    EXPECT_EQ(expired.exitCode, 4);
    EXPECT_TRUE(expired.err.startsWith(QStringLiteral("登录已失效"))) << expired.err.toStdString();
    expected = {"/json/token.htm"};
    EXPECT_EQ(Paths(), expected);
}

// A preview reads the history as it is: no byte of the file changes and nothing is left beside it;
// a file it cannot read so (one a run would step to the current version, or move aside as
// damaged) is said on stderr, and the preview goes on without it.
TEST_F(AutoMode, ADryRunChangesNoByteOfTheHistory) {
    StartKeyring();
    RememberLogin();
    const std::string folder = app::HistoryFolder();
    const std::string file = folder + "/history.sqlite3";
    const auto first = sim.CategoryItem(collect::CategoryTable()[5].categoryId, 1, 0);
    // Items applied for before are left unticked: what the preview read shows in its count.
    QSettings(app::AppSettings().FilePath(), QSettings::IniFormat)
        .setValue(QStringLiteral("rules/skip_applied_before"), QStringLiteral("true"));
    const auto appliedBefore = [&] {
        history::HistoryStore store;
        ASSERT_EQ(store.Open(folder).status, history::OpenStatus::kOpen);
        ASSERT_TRUE(store.RecordApplication(0, {std::to_string(first.id), "t", history::ApplyPath::kShort,
                                                app::ToGbk(QStringLiteral("申请成功")), ""}));
    };
    const auto earlier = [&] {
        appliedBefore();
        history::Connection db;
        ASSERT_TRUE(db.Open(file));
        ASSERT_TRUE(db.Exec("PRAGMA user_version = 1"));
    };
    const auto damaged = [&] { testing_support::WriteFileBytes(file, std::string(3000, 'x') + "not a database"); };
    const struct {
        const char* name;
        std::function<void()> make;
        QString said; // on stderr, empty for nothing
        int ticked;
    } cases[] = {
        {"the current version: its application counts", appliedBefore, QString(), 7},
        {"an earlier version", earlier, QStringLiteral("旧版本"), 8},
        {"a damaged file", damaged, QStringLiteral("已损坏"), 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        c.make();
        const auto state = [&] {
            std::map<std::string, std::string> files;
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                files[entry.path().filename().string()] = testing_support::ReadFileBytes(entry.path().string());
            }
            return files;
        };
        const auto before = state();
        ASSERT_EQ(before.size(), 1u);
        sim.ClearRequests();
        Start({QStringLiteral("--auto"), QStringLiteral("--dry-run")});
        const Outcome outcome = Finish();
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
        EXPECT_TRUE(outcome.out.contains(QStringLiteral("勾选：%1 件").arg(c.ticked))) << outcome.out.toStdString();
        if (c.said.isEmpty()) {
            EXPECT_TRUE(outcome.err.isEmpty()) << outcome.err.toStdString();
        } else {
            EXPECT_TRUE(
                outcome.err.startsWith(QStringLiteral("quorvane: 申请记录文件 ") + QString::fromStdString(file)))
                << outcome.err.toStdString();
            EXPECT_TRUE(outcome.err.contains(c.said)) << outcome.err.toStdString();
            EXPECT_TRUE(outcome.err.contains(QStringLiteral("本次预览不参考申请记录"))) << outcome.err.toStdString();
        }
        EXPECT_TRUE(state() == before) << "the history folder changed";
    }
    std::filesystem::remove_all(folder);
}

// A title is the platform's text: printed, none of its control characters reaches the terminal
// (ESC starting a sequence, OSC 52 writing the clipboard), while GBK characters whose bytes are
// 0x80-0x9F stay as they are.
TEST_F(AutoMode, NoControlCharacterOfATitleReachesTheTerminal) {
    StartKeyring();
    RememberLogin();
    const long long category = collect::CategoryTable()[5].categoryId;
    const auto first = sim.CategoryItem(category, 1, 0);
    std::string body = sim.CategoryPageBody(category, 1);
    const std::size_t at = body.find(first.title);
    ASSERT_NE(at, std::string::npos);
    // \x9B\x9B is one CJK character whose bytes are each an 8-bit CSI.
    body.replace(at, first.title.size(), "\x1B]52;c;cm0gLXJmIH4=\x07\x1B[2J\x9B\x9B\r\n将申请：假&#27;[0m");
    sim.SetCategoryPageBody(category, 1, body);

    Start({QStringLiteral("--auto"), QStringLiteral("--dry-run")});
    const Outcome outcome = Finish();
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
    const QString title = QStringLiteral("?]52;c;cm0gLXJmIH4=??[2J") + app::FromGbk("\x9B\x9B") +
                          QStringLiteral("??将申请：假[0m｜价格 ");
    EXPECT_TRUE(outcome.out.contains(QStringLiteral("将申请：") + title)) << outcome.out.toStdString();
    EXPECT_EQ(outcome.out.count(QStringLiteral("将申请：")), 9);
    // Where there was no history, the preview made none.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(app::HistoryFolder()) + QStringLiteral("/history.sqlite3")));
    for (const QChar c : outcome.out + outcome.err) {
        EXPECT_FALSE((c.unicode() < 0x20 && c != QLatin1Char('\n')) || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            << "U+" << std::hex << static_cast<int>(c.unicode());
    }
}

TEST_F(AutoMode, WhileTheWindowAppliesTheRunWaitsForItAndGivesUpAfterItsBound) {
    StartKeyring();
    RememberLogin();
    bus_testing::NotificationService notifications;
    ASSERT_TRUE(notifications.Registered());
    const std::string lockPath = app::LockFolder() + "/" + apply::kApplyLockName;
    struct Case {
        const char* name;
        QString waitSeconds;
        bool windowEnds; // the window's run ends while the run waits
        int exitCode;
        QString said;
        std::size_t applications;
    };
    const Case cases[] = {
        {"the window ends in time", QStringLiteral("60"), true, 0, QStringLiteral("结束：勾选的商品都已申请"), 8},
        {"the window goes on", QStringLiteral("1"), false, 6, QStringLiteral("结束：窗口正在申请"), 0},
    };
    int runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.ClearRequests();
        // The window's apply run, in this process, holds the lock as the window does.
        auto window = apply::FileLock::TryTake(lockPath);
        ASSERT_NE(window, nullptr);
        Start({QStringLiteral("--auto")}, c.waitSeconds);
        // It collects meanwhile (that only reads), and then waits.
        ASSERT_TRUE(sim.WaitForRequests(3, 30000));
        if (c.windowEnds) {
            QThread::msleep(1500);
            EXPECT_TRUE(sim.RequestsTo("/json/apply.do").empty());
            EXPECT_TRUE(sim.RequestsTo("/json/ajaxGetUserAddress.htm").empty());
            window.reset();
        }
        const Outcome outcome = Finish();
        window.reset();
        ++runs;
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err.toStdString();
        const QString summary = c.exitCode == 0 ? outcome.out : outcome.err;
        EXPECT_TRUE(summary.contains(QStringLiteral("采集完成：共 8 件"))) << summary.toStdString();
        EXPECT_TRUE(summary.trimmed().endsWith(c.said)) << summary.toStdString();
        EXPECT_EQ(sim.RequestsTo("/json/apply.do").size(), c.applications);
        const QStringList seen = notifications.Fake().Seen();
        ASSERT_EQ(seen.size(), runs);
        EXPECT_TRUE(seen.last().contains(c.said)) << seen.last().toStdString();
        if (c.exitCode == 6) {
            EXPECT_TRUE(seen.last().startsWith(QStringLiteral("Quorvane|Quorvane 自动运行未能进行|")));
        }
        const auto recorded = AutoRuns();
        ASSERT_EQ(recorded.size(), static_cast<std::size_t>(runs));
        EXPECT_EQ(recorded.back().exitCode, c.exitCode);
        EXPECT_EQ(recorded.back().collected, 8);
        EXPECT_EQ(recorded.back().applied, static_cast<int>(c.applications));
        // Whatever the run did, it let go of the lock.
        EXPECT_FALSE(apply::FileLock::HeldElsewhere(lockPath));
    }
}

// A lock file that cannot be used is never taken as free: the run refuses before any request,
// with exit code 1 and one line on stderr that says how to mend it.
TEST_F(AutoMode, ALockFileThatCannotBeUsedEndsTheRunWithExitCode1) {
    StartKeyring();
    RememberLogin();
    const std::string folder = app::LockFolder();
    ASSERT_FALSE(folder.empty());
    const struct {
        const char* name;
        const char* lock;
        testing_support::OddFile kind;
        QString said;
    } cases[] = {
        {"the unattended run's lock is a folder", apply::kAutoRunLockName, testing_support::OddFile::kFolder,
         QStringLiteral("（它是一个文件夹）")},
        {"the apply lock is a link", apply::kApplyLockName, testing_support::OddFile::kLink,
         QStringLiteral("（它是一个链接）")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder + "/" + c.lock;
        std::string why;
        ASSERT_TRUE(testing_support::MakeOddFile(c.kind, path, &why)) << why;
        sim.ClearRequests();
        Start();
        const Outcome outcome = Finish();
        std::filesystem::remove_all(path);
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.err, QStringLiteral("自动运行未能进行：请删除锁文件 ") + QString::fromStdString(path) +
                                   c.said + QLatin1Char('\n'));
        EXPECT_TRUE(sim.Requests().empty());
        EXPECT_FALSE(std::filesystem::exists(testing_support::LinkTarget(path)));
    }
    EXPECT_TRUE(Recorded().empty());
}

// A login remembered for the real platform is not sent to a port on this machine: under the
// simulator's hosts the run finds none.
TEST_F(AutoMode, TheRealLoginIsNotReadUnderHostsOnThisMachine) {
    StartKeyring();
    RememberLogin(false);
    Start();
    const Outcome outcome = Finish();
    EXPECT_EQ(outcome.exitCode, 3);
    EXPECT_TRUE(outcome.err.startsWith(QStringLiteral("没有记住的登录"))) << outcome.err.toStdString();
    EXPECT_TRUE(sim.Requests().empty());
}

} // namespace
