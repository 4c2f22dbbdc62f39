// `quorvane --auto` end to end: the program itself, on the private bus with a real keyring, against
// the simulator; its exit codes, its summary, the history it leaves and the notification.

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>

#include "BusTesting.h"
#include "app/AppSettings.h"
#include "app/HistoryWork.h"
#include "app/SessionVault.h"
#include "collect/CategoryTable.h"
#include "history/HistoryStore.h"
#include "http/CookieStore.h"
#include "support/Simulator.h"

namespace {

using testing_support::Simulator;

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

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

    // The login the user asked to remember, for the simulator's host.
    void RememberLogin() {
        http::CookieStore store;
        store.SetFromHeader("http://127.0.0.1/", "sess=remembered-7f3a; Path=/; HttpOnly");
        ASSERT_TRUE(app::SaveSessionNow(store.All()).ok());
    }

    void Start(const std::vector<std::pair<std::string, std::string>>& more = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        auto variables = sim.Environment();
        variables.insert(variables.end(), more.begin(), more.end());
        for (const auto& [name, value] : variables) {
            environment.insert(QString::fromStdString(name), QString::fromStdString(value));
        }
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(QUORVANE_PROGRAM), {QStringLiteral("--auto")});
        ASSERT_TRUE(program.waitForStarted(10000));
    }

    Outcome Finish(int timeoutMs = 60000) {
        Outcome outcome;
        EXPECT_TRUE(program.waitForFinished(timeoutMs));
        outcome.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
        outcome.out = QString::fromUtf8(program.readAllStandardOutput());
        outcome.err = QString::fromUtf8(program.readAllStandardError());
        return outcome;
    }

    // The applications and runs the program left in the user's history.
    std::vector<history::ApplicationRow> Recorded() {
        history::HistoryStore store;
        EXPECT_EQ(store.Open(app::HistoryFolder()).status, history::OpenStatus::kOpen);
        return store.Applications({}, {history::SortKey::kTime, false}, 0, 1000);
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
        bool remembered;
        std::string token;
        int exitCode;
        QString said;
    };
    const Case cases[] = {
        {"no keyring", false, false, "tok", 3, QStringLiteral("没有记住的登录")},
        {"nothing remembered", true, false, "tok", 3, QStringLiteral("没有记住的登录")},
        {"expired", true, true, "", 4, QStringLiteral("登录已失效")},
        {"a login page for a token", true, true, "<html>login</html>", 4, QStringLiteral("登录已失效")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.keyring && !bus_testing::SecretsOnBus()) {
            StartKeyring();
        }
        if (c.remembered) {
            RememberLogin();
        }
        sim.SetToken(c.token);
        sim.ClearRequests();
        Start();
        const Outcome outcome = Finish();
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        EXPECT_TRUE(outcome.err.startsWith(c.said)) << outcome.err.toStdString();
        EXPECT_EQ(outcome.err.count(QLatin1Char('\n')), 1) << "one line";
        EXPECT_TRUE(sim.RequestsTo("/json/ajax_get_item_list.htm").empty());
    }
    EXPECT_TRUE(Recorded().empty());
}

TEST_F(AutoMode, RefusesWhenAHostVariableNamesAnotherMachine) {
    StartKeyring();
    RememberLogin();
    // The simulator is on this machine; only the token host is not.
    Start({{"QUORVANE_TOKEN_HOST", "token.example.com"}});
    const Outcome outcome = Finish();
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(outcome.err.startsWith(QStringLiteral("自动运行拒绝进行"))) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.contains(QStringLiteral("QUORVANE_TOKEN_HOST=token.example.com")));
    EXPECT_EQ(outcome.err.count(QLatin1Char('\n')), 1) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.out.isEmpty());
    EXPECT_TRUE(sim.Requests().empty());

    // Hosts on this machine only: the run goes on and says so with its summary.
    Start({{"QUORVANE_TOKEN_HOST", sim.HostPort()}});
    const Outcome local = Finish();
    EXPECT_EQ(local.exitCode, 0) << local.err.toStdString();
    EXPECT_TRUE(local.out.contains(QStringLiteral("主机地址由环境变量改写，都是本机"))) << local.out.toStdString();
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
        // A second run meanwhile would apply for the same items again.
        QProcess second;
        second.setProcessEnvironment(program.processEnvironment());
        second.start(QStringLiteral(QUORVANE_PROGRAM), {QStringLiteral("--auto")});
        ASSERT_TRUE(second.waitForFinished(30000));
        EXPECT_EQ(second.exitCode(), 1);
        EXPECT_TRUE(
            QString::fromUtf8(second.readAllStandardError()).startsWith(QStringLiteral("另一个自动运行正在进行")));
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

} // namespace
