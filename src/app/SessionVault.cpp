/*
 * Keeps the login cookies as one QtKeychain entry and reads, writes and deletes it. Each
 * asynchronous call first probes D-Bus for a Secret Service. When none is found, the answer is
 * queued on the application's event loop. Otherwise Start sets up a keychain job, and the job's
 * finished signal turns it into a VaultResult through FromJob. The ...Now forms wrap these calls
 * in Wait, which spins a local event loop until the answer comes or a timeout passes. ForgetLogin
 * chains a delete with turning the settings option off.
 */
#include "app/SessionVault.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QSettings>
#include <QTimer>
#include <memory>
#include <qt6keychain/keychain.h>

#include "http/CookieText.h"

namespace app {

namespace {

// Service and key together name the one entry. All three job kinds use the same pair, so they
// address the same secret.
const QString kService = QStringLiteral("Quorvane");
const QString kKey = QStringLiteral("login-cookies");
const QString kSecretService = QStringLiteral("org.freedesktop.secrets");

VaultResult Unavailable(const KeyringState& state) {
    return {VaultResult::Status::Unavailable, state.reason, {}};
}

VaultResult FromJob(const QKeychain::Job& job) {
    // Only NoBackendAvailable and NotImplemented count as Unavailable; any error other than
    // not-found becomes Failed, carrying the job's own message.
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
    // The call is queued on the application object, so done runs from the event loop after the
    // caller has returned, just as it would for a started job.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [done = std::move(done), result = std::move(result)] { done(result); },
        Qt::QueuedConnection);
}

template <typename Job> void Start(Job* job, std::function<VaultResult(const Job&)> read, VaultDone done) {
    // The job deletes itself after finished. Turning the insecure fallback off keeps the library
    // from storing the secret unprotected when no keyring backend works.
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(kKey);
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [read = std::move(read), done = std::move(done)](QKeychain::Job* finished) {
                         // The job is cast back to its own type so that read can use data only
                         // that type has, such as the read job's text.
                         done(read(*static_cast<Job*>(finished)));
                     });
    job->start();
}

VaultResult Wait(const std::function<void(VaultDone)>& start, int timeoutMs) {
    // Shared with the job, which may end after a wait that gave up on it.
    struct State {
        VaultResult result;
        bool ended = false;
        QEventLoop* loop = nullptr;
    };
    // The callback holds its own reference to State, so a job that answers after the wait gave up
    // still writes into live memory. The loop pointer is cleared before returning, so such a late
    // answer doesn't quit a destroyed loop.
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
    // Guards against an answer that came in already. With a negative timeout no timer starts, and
    // the loop runs until the answer arrives.
    if (!state->ended) {
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        if (timeoutMs >= 0) {
            timer.start(timeoutMs);
        }
        loop.exec();
    }
    state->loop = nullptr;
    // If it has still not ended, the timer fired first. The job keeps running, and its later
    // answer goes into State, where nothing reads it.
    if (!state->ended) {
        VaultResult late;
        late.status = VaultResult::Status::Failed;
        late.error = QStringLiteral("密钥环没有及时答复（它可能已锁定，正等待解锁）");
        return late;
    }
    return state->result;
}

} // namespace

KeyringState ProbeKeyring() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return {false, QStringLiteral("无法记住登录：没有会话总线（D-Bus），找不到系统密钥环。")};
    }
    QDBusConnectionInterface* names = bus.interface();
    // Registered means the service runs now; activatable means the bus can start it on the first
    // call.
    if (names && (names->isServiceRegistered(kSecretService).value() ||
                  names->activatableServiceNames().value().contains(kSecretService))) {
        return {true, {}};
    }
    return {false, QStringLiteral("无法记住登录：会话总线上没有密钥环服务（Secret Service），"
                                  "例如 gnome-keyring。")};
}

void SaveSession(const std::vector<http::Cookie>& cookies, VaultDone done) {
    const KeyringState keyring = ProbeKeyring();
    if (!keyring.available) {
        Answer(std::move(done), Unavailable(keyring));
        return;
    }
    // An empty optional is reported to the caller as the login being too large.
    const std::optional<std::string> text = http::CookiesToText(cookies);
    if (!text) {
        Answer(std::move(done), {VaultResult::Status::Failed, QStringLiteral("登录信息过大，无法保存。"), {}});
        return;
    }
    auto* job = new QKeychain::WritePasswordJob(kService);
    // The text is printable ASCII by construction.
    job->setTextData(QString::fromLatin1(text->data(), static_cast<qsizetype>(text->size())));
    Start<QKeychain::WritePasswordJob>(
        job, [](const QKeychain::WritePasswordJob& j) { return FromJob(j); }, std::move(done));
}

void LoadSession(VaultDone done) {
    const KeyringState keyring = ProbeKeyring();
    if (!keyring.available) {
        Answer(std::move(done), Unavailable(keyring));
        return;
    }
    Start<QKeychain::ReadPasswordJob>(
        new QKeychain::ReadPasswordJob(kService),
        [](const QKeychain::ReadPasswordJob& j) {
            VaultResult result = FromJob(j);
            if (!result.ok()) {
                return result;
            }
            const QString data = j.textData();
            std::optional<std::vector<http::Cookie>> cookies;
            // The size is checked before conversion: toLatin1 gives one byte per character, so the
            // character count is the byte count being compared. Oversized text and unparseable
            // text both give Failed.
            if (data.size() <= static_cast<qsizetype>(http::kMaxCookieTextBytes)) {
                cookies = http::CookiesFromText(data.toLatin1().toStdString());
            }
            if (!cookies) {
                return VaultResult{VaultResult::Status::Failed, QStringLiteral("密钥环中保存的登录已损坏。"), {}};
            }
            result.cookies = std::move(*cookies);
            return result;
        },
        std::move(done));
}

void DeleteSession(VaultDone done) {
    const KeyringState keyring = ProbeKeyring();
    if (!keyring.available) {
        Answer(std::move(done), Unavailable(keyring));
        return;
    }
    Start<QKeychain::DeletePasswordJob>(
        new QKeychain::DeletePasswordJob(kService), [](const QKeychain::DeletePasswordJob& j) { return FromJob(j); },
        std::move(done));
}

VaultResult SaveSessionNow(const std::vector<http::Cookie>& cookies, int timeoutMs) {
    // The reference to cookies is used only while Wait runs, and Wait returns only after start has
    // been called.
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
        // The store is not cleared first: cookies it already holds stay unless an Upsert replaces
        // them.
        store.Upsert(cookie);
    }
}

void ForgetLogin(const QString& settingsPath, VaultDone done) {
    // The settings file is opened only inside the answer, so on Unavailable or Failed it is never
    // touched; done runs in every case.
    DeleteSession([settingsPath, done = std::move(done)](const VaultResult& result) {
        if (result.ok() || result.status == VaultResult::Status::NotFound) {
            QSettings settings(settingsPath, QSettings::IniFormat);
            SetRememberLogin(settings, false);
        }
        done(result);
    });
}

bool RememberLogin(const QSettings& settings) {
    // A missing key reads as off.
    return settings.value(QLatin1String(kRememberLoginKey), false).toBool();
}

void SetRememberLogin(QSettings& settings, bool on) {
    settings.setValue(QLatin1String(kRememberLoginKey), on);
    // sync writes the change to the file now, rather than when the QSettings object is destroyed.
    settings.sync();
}

} // namespace app
