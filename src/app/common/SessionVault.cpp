/*
 * Keeps the remembered login's cookies as one secret in the system keyring through QtKeychain, and
 * tells whether a keyring can be reached. Save and load first check the host variables, then every
 * operation probes the session bus for a Secret Service with at most two bounded calls, and only
 * then starts a keychain job whose finished signal is turned into a VaultResult. WithDeadline
 * races that chain against a timer, and Wait turns it into a blocking call run in a local event
 * loop. Refusals found before any job starts are queued as well, so `done` runs after the starting
 * call has returned. The keyring entry and the settings key both follow KeyringEntry, so a run
 * whose hosts all name this machine has its own secret and its own option.
 */
#include "app/common/SessionVault.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEventLoop>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <memory>
#include <qt6keychain/keychain.h>
#include <utility>

#include "app/common/GbkQt.h"
#include "http/CookieText.h"
#include "session/Config.h"

namespace app {

namespace {

// The keychain service name; the entry within it is set per job from KeyringEntry.
const QString kService = QStringLiteral("Quorvane");
const QString kSecretService = QStringLiteral("org.freedesktop.secrets");

// The probe's reason becomes the result's error text, ready for a tooltip.
VaultResult Unavailable(const KeyringState& state) {
    return {VaultResult::Status::Unavailable, state.reason, {}};
}

// A missing or unimplemented backend means there is no keyring (Unavailable), while any other
// keychain error is Failed with the keychain's message. EntryNotFound stays apart, because
// ForgetLogin counts it as done.
VaultResult FromJob(const QKeychain::Job& job) {
    switch (job.error()) {
    case QKeychain::NoError:
        return {VaultResult::Status::Ok, {}, {}};
    case QKeychain::EntryNotFound:
        return {VaultResult::Status::NotFound, {}, {}};
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return {VaultResult::Status::Unavailable, job.errorString(), {}};
    default:
        return {VaultResult::Status::Failed, job.errorString(), {}};
    }
}

// The answer goes out from the event loop even when the job could not start, so callers see one
// order whatever happens.
void Answer(VaultDone done, VaultResult result) {
    // Queued on the application object, so `done` runs from the event loop rather than inside the
    // caller.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [done = std::move(done), result = std::move(result)] { done(result); },
        Qt::QueuedConnection);
}

template <typename Job> void Start(Job* job, std::function<VaultResult(const Job&)> read, VaultDone done) {
    // Auto-delete frees the job after finished has been emitted.
    job->setAutoDelete(true);
    // With the fallback off, a missing backend ends in an error, mapped to Unavailable, instead of
    // the secret being kept somewhere other than the keyring.
    job->setInsecureFallback(false);
    // The entry is read when the job starts, so it follows the environment as it is at that
    // moment.
    job->setKey(KeyringEntry());
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [read = std::move(read), done = std::move(done)](QKeychain::Job* finished) {
                         // finished hands over the base Job; it is this job, cast back so that
                         // `read` sees its concrete type.
                         done(read(*static_cast<Job*>(finished)));
                     });
    job->start();
}

// Given both by the deadline of WithDeadline and by the timeout of Wait.
VaultResult Late() {
    return {VaultResult::Status::Failed, QStringLiteral("密钥环没有及时答复（它可能已锁定，正等待解锁）"), {}};
}

// `done` gets the first of the work's answer and, after `deadlineMs`, Late(); the other is dropped.
void WithDeadline(const std::function<void(VaultDone)>& start, int deadlineMs, VaultDone done) {
    // A negative deadline means none, and the work may take as long as the keyring does.
    if (deadlineMs < 0) {
        start(std::move(done));
        return;
    }
    // The timer and the work share `pending`; whichever empties it first calls `done`. For
    // example, with a 10000 ms deadline and an unlock prompt answered after 12 s, Late() goes out
    // at 10 s and the job's answer at 12 s finds `pending` empty and is dropped.
    auto pending = std::make_shared<VaultDone>(std::move(done));
    // Parented to the application so that it outlives this call. It deletes itself on timeout, or
    // the work's answer deletes it.
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [pending, timer] {
        timer->deleteLater();
        if (*pending) {
            const VaultDone first = std::exchange(*pending, nullptr);
            first(Late());
        }
    });
    timer->start(deadlineMs);
    // The timer may already be gone through deleteLater after its timeout by the time the work
    // answers.
    QPointer<QTimer> watch(timer);
    start([pending, watch](const VaultResult& result) {
        if (watch) {
            watch->stop();
            watch->deleteLater();
        }
        if (*pending) {
            const VaultDone first = std::exchange(*pending, nullptr);
            first(result);
        }
    });
}

VaultResult Wait(const std::function<void(VaultDone)>& start, int timeoutMs) {
    // Shared with the job, which may end after a wait that gave up on it.
    struct State {
        VaultResult result;
        bool ended = false;
        QEventLoop* loop = nullptr;
    };
    // Shared because the callback may run after Wait has returned. Clearing `loop` afterwards
    // keeps such a late answer from quitting a loop that no longer exists.
    auto state = std::make_shared<State>();
    QEventLoop loop;
    state->loop = &loop;
    start([state](const VaultResult& r) {
        state->result = r;
        state->ended = true;
        if (state->loop != nullptr) {
            state->loop->quit();
        }
    });
    // An answer given during `start` needs no loop.
    if (!state->ended) {
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        // With a negative timeout the timer never starts, and the loop runs until the answer
        // comes.
        if (timeoutMs >= 0) {
            timer.start(timeoutMs);
        }
        loop.exec();
    }
    state->loop = nullptr;
    // The job keeps running after the timeout; its answer only lands in `state`.
    if (!state->ended) {
        return Late();
    }
    return state->result;
}

const QString kDBus = QStringLiteral("org.freedesktop.DBus");

QDBusMessage BusCall(const QString& method) {
    // The call goes to the bus daemon itself, not to the keyring.
    return QDBusMessage::createMethodCall(kDBus, QStringLiteral("/org/freedesktop/DBus"), kDBus, method);
}

KeyringState NoBus() {
    return {false, QStringLiteral("无法记住登录：没有会话总线（D-Bus），找不到系统密钥环。")};
}

KeyringState NoSecretService() {
    return {false, QStringLiteral("无法记住登录：会话总线上没有密钥环服务（Secret Service），"
                                  "例如 gnome-keyring。")};
}

KeyringState BusSilent(const QDBusError& error) {
    return {false, QStringLiteral("无法记住登录：会话总线没有及时答复（%1）。").arg(error.name())};
}

using ProbeDone = std::function<void(const KeyringState&)>;

// Two calls to the bus itself, each bounded: whether the service runs, else whether the bus can
// start it. The answer is queued even when the bus is missing, so callers see one order.
void ProbeBus(ProbeDone done) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // With no session bus there is nothing to ask; NoBus() is still queued.
    if (!bus.isConnected()) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done = std::move(done)] { done(NoBus()); }, Qt::QueuedConnection);
        return;
    }
    QDBusMessage running = BusCall(QStringLiteral("NameHasOwner"));
    running << kSecretService;
    // kKeyringCallMs bounds each call. The watcher is parented to the application and deletes
    // itself once finished.
    auto* first = new QDBusPendingCallWatcher(bus.asyncCall(running, kKeyringCallMs), QCoreApplication::instance());
    QObject::connect(
        first, &QDBusPendingCallWatcher::finished, first,
        [done = std::move(done)](QDBusPendingCallWatcher* call) mutable {
            call->deleteLater();
            const QDBusPendingReply<bool> owned = *call;
            // A timeout shows here as an error too, and is reported with the error's name.
            if (owned.isError()) {
                done(BusSilent(owned.error()));
                return;
            }
            if (owned.value()) {
                done({true, {}});
                return;
            }
            // The service is not running, so the second call asks whether the bus could start it
            // on demand; a startable service also counts as available.
            QDBusConnection again = QDBusConnection::sessionBus();
            auto* second = new QDBusPendingCallWatcher(
                again.asyncCall(BusCall(QStringLiteral("ListActivatableNames")), kKeyringCallMs),
                QCoreApplication::instance());
            QObject::connect(
                second, &QDBusPendingCallWatcher::finished, second,
                [done = std::move(done)](QDBusPendingCallWatcher* names) {
                    names->deleteLater();
                    const QDBusPendingReply<QStringList> list = *names;
                    if (list.isError()) {
                        done(BusSilent(list.error()));
                    } else {
                        done(list.value().contains(kSecretService) ? KeyringState{true, {}} : NoSecretService());
                    }
                });
        });
}

// Hands `done` to `job` once the bus has a keyring; `withHosts` also refuses under host variables
// that name another machine.
void WhenKeyring(bool withHosts, std::function<void(VaultDone)> job, VaultDone done) {
    // Only deletion passes false, so a secret can be deleted whatever the host variables say.
    if (withHosts) {
        const QString forbidden = HostOverridesForbidRemembering();
        if (!forbidden.isEmpty()) {
            Answer(std::move(done), {VaultResult::Status::Unavailable, forbidden, {}});
            return;
        }
    }
    ProbeBus([job = std::move(job), done = std::move(done)](const KeyringState& keyring) mutable {
        if (!keyring.available) {
            done(Unavailable(keyring));
            return;
        }
        job(std::move(done));
    });
}

} // namespace

QString KeyringEntry() {
    // A port on 127.0.0.1 may be another local account's: it gets a login of its own, never the
    // real one, and what it hands out never replaces the real one.
    if (!session::HostOverrides().empty() && session::HostOverridesStayLocal()) {
        return QLatin1String(kTestHostsKeyringEntry);
    }
    return QLatin1String(kKeyringEntry);
}

QString HostOverridesForbidRemembering() {
    // The override list, shown inside both refusal messages.
    const QString list = FromGbk(session::HostOverridesText(session::HostOverrides()));
    if (!session::HostOverridesStayLocal()) {
        return QStringLiteral("无法记住登录：环境变量把主机地址改到了别的机器（%1），记住的登录既不读取也不保存。")
            .arg(list);
    }
    // A real login there would be saved under the entry of hosts on this machine.
    if (session::HostOverridesMixRealAndLocal()) {
        return QStringLiteral("无法记住登录：环境变量只把部分主机地址改为本机（%1），其余仍是真实的主机，"
                              "记住的登录既不读取也不保存。")
            .arg(list);
    }
    return {};
}

void ProbeKeyringAsync(QObject* context, std::function<void(const KeyringState&)> done) {
    // Taken at call time. The host refusal replaces only an available answer, so a missing bus or
    // service keeps its own reason.
    const QString forbidden = HostOverridesForbidRemembering();
    QPointer<QObject> alive(context);
    ProbeBus([alive, forbidden, done = std::move(done)](const KeyringState& keyring) {
        // Once `context` is gone the answer is dropped unseen.
        if (!alive) {
            return;
        }
        done(keyring.available && !forbidden.isEmpty() ? KeyringState{false, forbidden} : keyring);
    });
}

KeyringState ProbeKeyring() {
    KeyringState state;
    bool ended = false;
    QEventLoop loop;
    QObject context;
    // The callback writes to these locals by reference; the loop below keeps them alive until it
    // has run.
    ProbeKeyringAsync(&context, [&](const KeyringState& answer) {
        state = answer;
        ended = true;
        loop.quit();
    });
    // Each call gives up on its own; the loop never outlasts them.
    if (!ended) {
        loop.exec();
    }
    return state;
}

void SaveSession(const std::vector<http::Cookie>& cookies, VaultDone done, int deadlineMs) {
    const std::optional<std::string> text = http::CookiesToText(cookies);
    // An empty optional is treated as text too large to store; the failure is still queued.
    if (!text) {
        Answer(std::move(done), {VaultResult::Status::Failed, QStringLiteral("登录信息过大，无法保存。"), {}});
        return;
    }
    // The text is printable ASCII by construction.
    const QString data = QString::fromLatin1(text->data(), static_cast<qsizetype>(text->size()));
    // The write is deferred until the probe finds a keyring.
    const auto write = [data](VaultDone answer) {
        auto* job = new QKeychain::WritePasswordJob(kService);
        job->setTextData(data);
        Start<QKeychain::WritePasswordJob>(
            job, [](const QKeychain::WritePasswordJob& j) { return FromJob(j); }, std::move(answer));
    };
    // The deadline covers the probe as well as the job.
    WithDeadline([write](VaultDone answer) { WhenKeyring(true, write, std::move(answer)); }, deadlineMs,
                 std::move(done));
}

void LoadSession(VaultDone done, int deadlineMs) {
    const auto read = [](VaultDone answer) {
        Start<QKeychain::ReadPasswordJob>(
            new QKeychain::ReadPasswordJob(kService),
            [](const QKeychain::ReadPasswordJob& j) {
                VaultResult result = FromJob(j);
                if (!result.ok()) {
                    return result;
                }
                const QString data = j.textData();
                std::optional<std::vector<http::Cookie>> cookies;
                // Stored text above the cookie-text limit is not parsed and counts as damaged, the
                // same as text that fails to parse.
                if (data.size() <= static_cast<qsizetype>(http::kMaxCookieTextBytes)) {
                    // Latin-1 mirrors the fromLatin1 used when saving.
                    cookies = http::CookiesFromText(data.toLatin1().toStdString());
                }
                if (!cookies) {
                    return VaultResult{VaultResult::Status::Failed, QStringLiteral("密钥环中保存的登录已损坏。"), {}};
                }
                result.cookies = std::move(*cookies);
                return result;
            },
            std::move(answer));
    };
    WithDeadline([read](VaultDone answer) { WhenKeyring(true, read, std::move(answer)); }, deadlineMs, std::move(done));
}

void DeleteSession(VaultDone done, int deadlineMs) {
    const auto erase = [](VaultDone answer) {
        Start<QKeychain::DeletePasswordJob>(
            new QKeychain::DeletePasswordJob(kService),
            [](const QKeychain::DeletePasswordJob& j) { return FromJob(j); }, std::move(answer));
    };
    WithDeadline([erase](VaultDone answer) { WhenKeyring(false, erase, std::move(answer)); }, deadlineMs,
                 std::move(done));
}

VaultResult SaveSessionNow(const std::vector<http::Cookie>& cookies, int timeoutMs) {
    // These run without a deadline of their own; Wait's timeout bounds them instead.
    return Wait([&](VaultDone done) { SaveSession(cookies, std::move(done)); }, timeoutMs);
}

VaultResult LoadSessionNow(int timeoutMs) {
    return Wait([](VaultDone done) { LoadSession(std::move(done)); }, timeoutMs);
}

VaultResult DeleteSessionNow(int timeoutMs) {
    return Wait([](VaultDone done) { DeleteSession(std::move(done)); }, timeoutMs);
}

void RestoreCookies(http::CookieStore& store, const std::vector<http::Cookie>& cookies) {
    for (const http::Cookie& cookie : cookies) {
        store.Upsert(cookie);
    }
}

void ForgetLogin(const QString& settingsPath, VaultDone done) {
    // The choice of the entry deleted, whatever the environment says when the answer comes.
    const QString key = RememberLoginKey();
    // The result reaches `done` either way; the setting changes only on Ok or NotFound.
    DeleteSession([settingsPath, key, done = std::move(done)](const VaultResult& result) {
        if (result.ok() || result.status == VaultResult::Status::NotFound) {
            QSettings settings(settingsPath, QSettings::IniFormat);
            // The key taken before the deletion started, so the option turned off belongs to the
            // entry that was deleted.
            SetRememberLogin(settings, false, key);
        }
        done(result);
    });
}

QString RememberLoginKey() {
    // The key follows the entry, so the test-hosts choice never changes the real one.
    return KeyringEntry() == QLatin1String(kTestHostsKeyringEntry) ? QLatin1String(kTestHostsRememberLoginKey)
                                                                   : QLatin1String(kRememberLoginKey);
}

bool RememberLogin(const QSettings& settings) {
    return settings.value(RememberLoginKey(), false).toBool();
}

void SetRememberLogin(QSettings& settings, bool on) {
    SetRememberLogin(settings, on, RememberLoginKey());
}

void SetRememberLogin(QSettings& settings, bool on, const QString& key) {
    settings.setValue(key, on);
    // Written at once, so the file already holds the choice when `done` runs.
    settings.sync();
}

} // namespace app
