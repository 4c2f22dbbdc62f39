#pragma once

// The remembered login: the whole cookie store kept as one secret in the system keyring (Secret
// Service, through QtKeychain), and nowhere else: not in a file, not in the history, not in the
// settings. Nothing here logs or shows the secret.

#include <QString>
#include <functional>
#include <vector>

#include "http/CookieStore.h"

class QObject;
class QSettings;

namespace app {

// How long one D-Bus call of the probe may go unanswered before it counts as failed.
inline constexpr int kKeyringCallMs = 2000;
// How long a window waits for the keyring (read or save) before it goes on without it.
inline constexpr int kKeyringDeadlineMs = 10000;

// Whether a keyring can be reached: a session bus with a Secret Service on it, running or
// startable by the bus, and no host variable naming another machine (the remembered login would
// go there). `reason` says why not, for a tooltip.
struct KeyringState {
    bool available = false;
    QString reason;
};
// Blocks for at most two calls of kKeyringCallMs: for runs without a window.
KeyringState ProbeKeyring();
// The same without blocking: `done` runs from the event loop (never before the call returns), and
// not at all once `context` is gone.
void ProbeKeyringAsync(QObject* context, std::function<void(const KeyringState&)> done);

// The keyring entry of the remembered login, "Quorvane / login-cookies". Under host variables that
// all name this machine (the simulator, tests) the login is read and saved under an entry of its
// own, so that the real one never goes to a local port and a test login never replaces it.
inline constexpr char kKeyringEntry[] = "login-cookies";
inline constexpr char kTestHostsKeyringEntry[] = "login-cookies (test hosts)";
// The entry this run reads, saves and deletes.
QString KeyringEntry();

// Why the remembered login is neither read nor saved in this run: a host variable names another
// machine. Empty when it may be.
QString HostOverridesForbidRemembering();

struct VaultResult {
    enum class Status { Ok, NotFound, Unavailable, Failed };
    Status status = Status::Failed;
    QString error;                     // why, for Unavailable and Failed
    std::vector<http::Cookie> cookies; // what Load found
    bool ok() const { return status == Status::Ok; }
};

using VaultDone = std::function<void(const VaultResult&)>;

// Each starts the keyring's work and returns; `done` runs on the calling thread's event loop when
// the work has ended (never before the call returns). The keyring may ask the user to unlock it.
// With `deadlineMs` not negative, work not ended by then gives Failed, saying so, and its late
// answer is dropped. Nothing here waits on D-Bus.
void SaveSession(const std::vector<http::Cookie>& cookies, VaultDone done, int deadlineMs = -1);
void LoadSession(VaultDone done, int deadlineMs = -1);
// Deletes the secret; Ok also when there was none. Allowed whatever the host variables say.
void DeleteSession(VaultDone done, int deadlineMs = -1);

// The same, waiting for the answer in a local event loop (start-up without a window, tests), at
// most `timeoutMs` when it is not negative: a keyring that waits to be unlocked where nobody can
// unlock it then gives Failed.
VaultResult SaveSessionNow(const std::vector<http::Cookie>& cookies, int timeoutMs = -1);
VaultResult LoadSessionNow(int timeoutMs = -1);
VaultResult DeleteSessionNow(int timeoutMs = -1);

// Puts remembered cookies into a store, as if the browser had set them; expired ones are dropped.
void RestoreCookies(http::CookieStore& store, const std::vector<http::Cookie>& cookies);

// "忘记登录", and unticking "记住登录": deletes the secret; the running program keeps its session.
// Only once the keyring has confirmed (Ok, or NotFound: nothing was left) is "记住登录" turned off
// in the settings file at `settingsPath`; on a failure the file keeps the choice as it was, so that
// it never says the login is forgotten while the keyring still holds it.
void ForgetLogin(const QString& settingsPath, VaultDone done);

// The "记住登录" option, kept in the settings file (only the choice, never the login), one key per
// keyring entry: forgetting or saving the login of hosts on this machine leaves the real choice,
// which keeps the key it always had, as it was.
inline constexpr char kRememberLoginKey[] = "remember_login";
inline constexpr char kTestHostsRememberLoginKey[] = "remember_login_test_hosts";
// The key of the entry this run uses (KeyringEntry).
QString RememberLoginKey();
bool RememberLogin(const QSettings& settings);
void SetRememberLogin(QSettings& settings, bool on);
void SetRememberLogin(QSettings& settings, bool on, const QString& key);

} // namespace app
