// The remembered login against a real Secret Service: gnome-keyring-daemon on the private bus,
// started unlocked by each test that needs it and stopped at its end.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <qt6keychain/keychain.h>

#include "BusTesting.h"
#include "SilentSecrets.h"
#include "app/common/SessionVault.h"

namespace {

using app::VaultResult;

using bus_testing::SecretsOnBus;

class Keyring : public ::testing::Test {
protected:
    void SetUp() override {
        const QString problem = daemon_.Start();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    }

    bus_testing::KeyringDaemon daemon_;
};

std::vector<http::Cookie> SampleCookies() {
    http::CookieStore store;
    store.SetFromHeader("https://login.taobao.com/member/login.jhtml",
                        "cookie2=secret-session-7f3a; Domain=taobao.com; Path=/; HttpOnly; Secure");
    store.SetFromHeader("http://try.taobao.com/", "t=plain-token-91; Max-Age=86400");
    store.SetFromHeader("http://try.taobao.com/item/", "lgc=\xC9\xAD\xC1\xD6; Path=/item");
    return store.All();
}

// Every file under the run's private folders, looked through for a text.
bool AnyFileHolds(const QByteArray& needle) {
    for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
        QDirIterator files(QString::fromLocal8Bit(qgetenv(variable)), QDir::Files | QDir::Hidden | QDir::System,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle)) {
                return true;
            }
        }
    }
    return false;
}

TEST_F(Keyring, SaveLoadAndForgetRoundTrip) {
    EXPECT_TRUE(app::ProbeKeyring().available);
    EXPECT_EQ(app::LoadSessionNow().status, VaultResult::Status::NotFound);

    const std::vector<http::Cookie> cookies = SampleCookies();
    const VaultResult saved = app::SaveSessionNow(cookies);
    ASSERT_TRUE(saved.ok()) << saved.error.toStdString();

    const VaultResult loaded = app::LoadSessionNow();
    ASSERT_TRUE(loaded.ok()) << loaded.error.toStdString();
    ASSERT_EQ(loaded.cookies.size(), cookies.size());
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        SCOPED_TRACE(cookies[i].name);
        EXPECT_EQ(loaded.cookies[i].name, cookies[i].name);
        EXPECT_EQ(loaded.cookies[i].value, cookies[i].value);
        EXPECT_EQ(loaded.cookies[i].domain, cookies[i].domain);
        EXPECT_EQ(loaded.cookies[i].path, cookies[i].path);
        EXPECT_EQ(loaded.cookies[i].hostOnly, cookies[i].hostOnly);
        EXPECT_EQ(loaded.cookies[i].secure, cookies[i].secure);
        EXPECT_EQ(loaded.cookies[i].httpOnly, cookies[i].httpOnly);
        EXPECT_EQ(loaded.cookies[i].expires.has_value(), cookies[i].expires.has_value());
    }
    // Put back into a store, the login sends the same headers as before.
    http::CookieStore restored;
    app::RestoreCookies(restored, loaded.cookies);
    EXPECT_EQ(restored.CookieHeader("https://try.taobao.com/item/1"),
              "lgc=\xC9\xAD\xC1\xD6; cookie2=secret-session-7f3a; t=plain-token-91");

    // The keyring keeps it encrypted: no file of the run holds a cookie in the clear.
    EXPECT_FALSE(AnyFileHolds("secret-session-7f3a"));
    EXPECT_FALSE(AnyFileHolds("plain-token-91"));

    // A second save replaces the first.
    ASSERT_TRUE(app::SaveSessionNow({cookies[1]}).ok());
    EXPECT_EQ(app::LoadSessionNow().cookies.size(), 1u);

    EXPECT_TRUE(app::DeleteSessionNow().ok());
    EXPECT_EQ(app::LoadSessionNow().status, VaultResult::Status::NotFound);
    // Nothing left to delete is no failure.
    EXPECT_TRUE(app::DeleteSessionNow().ok());
}

// Forgetting deletes the remembered login only: the running program's session stays as it was.
// The choice in the settings file goes off once the keyring has deleted it, and stays on when it
// could not.
TEST_F(Keyring, ForgettingDeletesTheSecretKeepsTheSessionAndTurnsTheChoiceOffOnlyWhenDeleted) {
    const QString file = QDir(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"))).filePath(QStringLiteral("f.ini"));
    const auto forget = [&file] {
        VaultResult result;
        bool ended = false;
        app::ForgetLogin(file, [&](const VaultResult& r) {
            result = r;
            ended = true;
        });
        QEventLoop loop;
        QDeadlineTimer deadline(20000);
        while (!ended && !deadline.hasExpired()) {
            loop.processEvents(QEventLoop::AllEvents, 50);
        }
        EXPECT_TRUE(ended);
        return result;
    };
    const auto remembered = [&file] { return app::RememberLogin(QSettings(file, QSettings::IniFormat)); };

    struct Case {
        const char* name;
        bool keyringThere;
        bool deleted;
    } cases[] = {{"keyring at hand", true, true}, {"keyring gone", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.keyringThere) {
            daemon_.Stop();
        }
        {
            QSettings settings(file, QSettings::IniFormat);
            app::SetRememberLogin(settings, true);
        }
        if (c.keyringThere) {
            ASSERT_TRUE(app::SaveSessionNow(SampleCookies()).ok());
        }
        http::CookieStore::Shared().Clear();
        app::RestoreCookies(http::CookieStore::Shared(), SampleCookies());

        const VaultResult result = forget();
        EXPECT_EQ(result.ok(), c.deleted) << result.error.toStdString();
        EXPECT_EQ(remembered(), !c.deleted);
        EXPECT_EQ(http::CookieStore::Shared().All().size(), SampleCookies().size());
        if (c.keyringThere) {
            EXPECT_EQ(app::LoadSessionNow().status, VaultResult::Status::NotFound);
        }
    }
    http::CookieStore::Shared().Clear();
}

TEST_F(Keyring, ADamagedSecretIsReportedAndNothingIsLoaded) {
    auto* job = new QKeychain::WritePasswordJob(QStringLiteral("Quorvane"));
    job->setKey(QStringLiteral("login-cookies"));
    job->setTextData(QStringLiteral("quorvane-cookies 1\nnot\ta cookie\n"));
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job->start();
    loop.exec();

    const VaultResult loaded = app::LoadSessionNow();
    EXPECT_EQ(loaded.status, VaultResult::Status::Failed);
    EXPECT_FALSE(loaded.error.isEmpty());
    EXPECT_TRUE(loaded.cookies.empty());
}

TEST(NoKeyring, TheOptionIsOffWithAReasonAndEveryCallEndsCleanly) {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    ASSERT_FALSE(SecretsOnBus());
    const app::KeyringState state = app::ProbeKeyring();
    EXPECT_FALSE(state.available);
    EXPECT_TRUE(state.reason.contains(QStringLiteral("Secret Service"))) << state.reason.toStdString();

    for (const VaultResult& r :
         {app::SaveSessionNow(SampleCookies()), app::LoadSessionNow(), app::DeleteSessionNow()}) {
        EXPECT_EQ(r.status, VaultResult::Status::Unavailable);
        EXPECT_EQ(r.error, state.reason);
    }
}

// The answer of LoadSession with a deadline, waited for at most `guardMs` (a Failed "no answer at
// all" when nothing came by then).
VaultResult LoadWithin(int deadlineMs, int guardMs) {
    VaultResult result{VaultResult::Status::Failed, QStringLiteral("no answer at all"), {}};
    QEventLoop loop;
    QTimer::singleShot(guardMs, &loop, &QEventLoop::quit);
    app::LoadSession(
        [&](const VaultResult& r) {
            result = r;
            loop.quit();
        },
        deadlineMs);
    loop.exec();
    return result;
}

TEST(SilentKeyring, HostsOnAnotherMachineKeepTheKeyringUnaskedAndASilentOneIsGivenUp) {
    bus_testing::SilentSecrets silent;
    ASSERT_TRUE(silent.Registered());
    // The probe asks the bus, not the service: it answers although the service never does.
    EXPECT_TRUE(app::ProbeKeyring().available);

    const std::vector<std::pair<std::string, std::string>> allLocal = {
        {"QUORVANE_TRIAL_HOST", "127.0.0.1:18080"}, {"QUORVANE_LOGIN_URL", "http://localhost:18080/login"},
        {"QUORVANE_TOKEN_HOST", "127.0.0.1:18080"}, {"QUORVANE_MOBILE_DETAIL_HOST", "127.0.0.1:18080"},
        {"QUORVANE_COOKIE_DOMAIN", "127.0.0.1"},
    };
    const struct {
        const char* variable; // the one the refusal names
        const char* value;
        bool asked;
        bool restLocal = false; // every other host variable names this machine too
    } cases[] = {
        {"QUORVANE_TRIAL_HOST", "try.example.com", false},
        {"QUORVANE_TOKEN_HOST", "10.0.0.1:80", false},
        {"QUORVANE_LOGIN_URL", "https://127.0.0.1@login.example.com/", false},
        {"QUORVANE_COOKIE_DOMAIN", "example.com", false},
        {"QUORVANE_MOBILE_DETAIL_HOST", "localhost.example.com", false},
        // Hosts on this machine beside real ones: a real login would be saved for them.
        {"QUORVANE_TRIAL_HOST", "127.0.0.1:18080", false},
        {"QUORVANE_LOGIN_URL", "http://localhost:18080/login", false},
        // Last: a keyring library that was asked once may still be waiting when the next row runs.
        {"QUORVANE_TRIAL_HOST", "127.0.0.1:18080", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value + (c.restLocal ? ", the rest local" : ""));
        std::vector<std::pair<std::string, std::string>> variables = {{c.variable, c.value}};
        if (c.restLocal) {
            variables = allLocal;
        }
        bus_testing::ScopedVariables set(variables);
        const int before = silent.Swallowed();
        const app::KeyringState probed = app::ProbeKeyring();
        const VaultResult loaded = LoadWithin(300, 20000);
        const VaultResult saved = app::SaveSessionNow(SampleCookies(), 300);
        EXPECT_EQ(probed.available, c.asked);
        EXPECT_TRUE(loaded.cookies.empty());
        if (c.asked) {
            // Asked, never answered: the deadline gives it up with its reason.
            EXPECT_EQ(loaded.status, VaultResult::Status::Failed);
            EXPECT_TRUE(loaded.error.contains(QStringLiteral("没有及时答复"))) << loaded.error.toStdString();
            // The keyring library asks once per process and waits for that answer, so a later row
            // may add no call of its own.
            EXPECT_GT(silent.Swallowed(), 0);
        } else {
            for (const VaultResult& r : {loaded, saved}) {
                EXPECT_EQ(r.status, VaultResult::Status::Unavailable);
                EXPECT_TRUE(r.error.contains(QString::fromLatin1(c.variable))) << r.error.toStdString();
            }
            EXPECT_EQ(probed.reason, loaded.error);
            EXPECT_EQ(silent.Swallowed(), before) << "the keyring was asked";
        }
    }
}

TEST_F(Keyring, ALoginSavedBeforeIsNotReadUnderAHostOnAnotherMachine) {
    const std::vector<http::Cookie> cookies = SampleCookies();
    ASSERT_TRUE(app::SaveSessionNow(cookies).ok());
    {
        bus_testing::ScopedVariables set("QUORVANE_TRIAL_HOST", "try.example.com");
        EXPECT_EQ(app::LoadSessionNow().status, VaultResult::Status::Unavailable);
        EXPECT_EQ(app::SaveSessionNow({cookies[0]}).status, VaultResult::Status::Unavailable);
    }
    const VaultResult loaded = app::LoadSessionNow();
    ASSERT_TRUE(loaded.ok()) << loaded.error.toStdString();
    EXPECT_EQ(loaded.cookies.size(), cookies.size()) << "the refused save changed nothing";
}

// The text kept under one entry of the program's service, empty when there is none.
QString RawEntry(const char* key) {
    auto* job = new QKeychain::ReadPasswordJob(QStringLiteral("Quorvane"));
    job->setKey(QLatin1String(key));
    QString text;
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job*) {
        if (job->error() == QKeychain::NoError) {
            text = job->textData();
        }
        loop.quit();
    });
    job->start();
    loop.exec();
    return text;
}

// Under host variables that all name this machine (a port there may be another local account's)
// the login is read, saved and deleted under an entry of its own: the real one is never read
// there nor replaced, and what is saved there is not read without them.
TEST_F(Keyring, UnderHostsOnThisMachineTheLoginHasAnEntryOfItsOwn) {
    const std::vector<http::Cookie> cookies = SampleCookies();
    ASSERT_TRUE(app::SaveSessionNow(cookies).ok());
    EXPECT_EQ(app::KeyringEntry(), QStringLiteral("login-cookies"));
    const QString real = RawEntry(app::kKeyringEntry);
    ASSERT_FALSE(real.isEmpty());

    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> variables;
    } cases[] = {
        {"the simulator's hosts",
         {{"QUORVANE_TRIAL_HOST", "127.0.0.1:18080"},
          {"QUORVANE_LOGIN_HOST", "127.0.0.1:18080"},
          {"QUORVANE_TOKEN_HOST", "127.0.0.1:18080"},
          {"QUORVANE_MOBILE_DETAIL_HOST", "127.0.0.1:18080"},
          {"QUORVANE_COOKIE_DOMAIN", "127.0.0.1"}}},
        {"a login address instead of a login host",
         {{"QUORVANE_TRIAL_HOST", "localhost:18080"},
          {"QUORVANE_LOGIN_URL", "http://localhost:18080/login"},
          {"QUORVANE_TOKEN_HOST", "localhost:18080"},
          {"QUORVANE_MOBILE_DETAIL_HOST", "localhost:18080"},
          {"QUORVANE_COOKIE_DOMAIN", "localhost"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            bus_testing::ScopedVariables set(c.variables);
            EXPECT_EQ(app::KeyringEntry(), QStringLiteral("login-cookies (test hosts)"));
            EXPECT_EQ(app::LoadSessionNow().status, VaultResult::Status::NotFound) << "the real login was read";
            ASSERT_TRUE(app::SaveSessionNow({cookies[1]}).ok());
            const VaultResult loaded = app::LoadSessionNow();
            ASSERT_TRUE(loaded.ok()) << loaded.error.toStdString();
            ASSERT_EQ(loaded.cookies.size(), 1u);
            EXPECT_EQ(loaded.cookies[0].value, cookies[1].value);
        }
        // Kept under its own name, beside the real one, which is as it was.
        EXPECT_FALSE(RawEntry(app::kTestHostsKeyringEntry).isEmpty());
        EXPECT_EQ(RawEntry(app::kKeyringEntry), real);
        EXPECT_EQ(app::LoadSessionNow().cookies.size(), cookies.size());
        {
            bus_testing::ScopedVariables set(c.variables);
            EXPECT_TRUE(app::DeleteSessionNow().ok());
            EXPECT_EQ(app::LoadSessionNow().status, VaultResult::Status::NotFound);
        }
        EXPECT_TRUE(RawEntry(app::kTestHostsKeyringEntry).isEmpty());
        EXPECT_EQ(RawEntry(app::kKeyringEntry), real);
    }
}

// Each keyring entry has its "记住登录" choice: forgetting or saving the login of hosts on this
// machine leaves the real choice (the daily run's) as it was, and the other way round. The real
// choice keeps the key it always had, so a settings file written before reads as it did.
TEST_F(Keyring, EachEntryKeepsItsOwnChoice) {
    const QString file = QDir(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"))).filePath(QStringLiteral("e.ini"));
    const std::vector<std::pair<std::string, std::string>> testHosts = {
        {"QUORVANE_TRIAL_HOST", "127.0.0.1:18080"}, {"QUORVANE_LOGIN_HOST", "127.0.0.1:18080"},
        {"QUORVANE_TOKEN_HOST", "127.0.0.1:18080"}, {"QUORVANE_MOBILE_DETAIL_HOST", "127.0.0.1:18080"},
        {"QUORVANE_COOKIE_DOMAIN", "127.0.0.1"},
    };
    const auto under = [&](bool test, const std::function<void()>& fn) {
        std::unique_ptr<bus_testing::ScopedVariables> set;
        if (test) {
            set = std::make_unique<bus_testing::ScopedVariables>(testHosts);
        }
        fn();
    };
    const auto choice = [&](bool test) {
        bool on = false;
        under(test, [&] { on = app::RememberLogin(QSettings(file, QSettings::IniFormat)); });
        return on;
    };
    const auto forget = [&](bool test) {
        under(test, [&] {
            bool ended = false;
            app::ForgetLogin(file, [&](const VaultResult& r) {
                EXPECT_TRUE(r.ok() || r.status == VaultResult::Status::NotFound) << r.error.toStdString();
                ended = true;
            });
            EXPECT_TRUE(bus_testing::WaitFor([&] { return ended; }));
        });
    };
    const auto choose = [&](bool test, bool on) {
        under(test, [&] {
            QSettings settings(file, QSettings::IniFormat);
            app::SetRememberLogin(settings, on);
        });
    };

    // A file written before there were two keys: its choice is the real entry's.
    {
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue(QStringLiteral("remember_login"), true);
    }
    EXPECT_TRUE(choice(false));
    EXPECT_FALSE(choice(true));

    const struct {
        const char* name;
        bool test; // the entry acted on: the one of hosts on this machine
        bool forgetting;
    } cases[] = {
        {"forgetting the test hosts' login", true, true},
        {"remembering the test hosts' login", true, false},
        {"forgetting the real login", false, true},
        {"remembering the real login", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool other : {false, true}) {
            choose(!c.test, other);
            choose(c.test, c.forgetting);
            if (c.forgetting) {
                forget(c.test);
            } else {
                choose(c.test, true);
            }
            EXPECT_EQ(choice(c.test), !c.forgetting);
            EXPECT_EQ(choice(!c.test), other) << "the other entry's choice changed";
        }
    }
    EXPECT_TRUE(QSettings(file, QSettings::IniFormat).contains(QStringLiteral("remember_login")));
}

TEST(RememberLoginSetting, KeepsOnlyTheChoice) {
    const QString file = QDir(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"))).filePath(QStringLiteral("t.conf"));
    {
        QSettings settings(file, QSettings::IniFormat);
        EXPECT_FALSE(app::RememberLogin(settings));
        app::SetRememberLogin(settings, true);
    }
    QSettings settings(file, QSettings::IniFormat);
    EXPECT_TRUE(app::RememberLogin(settings));
    EXPECT_EQ(settings.allKeys(), QStringList{QStringLiteral("remember_login")});
}

} // namespace
