#pragma once

// The remembered login: the whole cookie store kept as one secret in the system keyring (Secret
// Service, through QtKeychain), and nowhere else: not in a file, not in the history, not in the
// settings. Nothing here logs or shows the secret.

#include <QString>
#include <functional>
#include <vector>

#include "http/CookieStore.h"

class QSettings;

namespace app {

// Whether a keyring can be reached: a session bus with a Secret Service on it, running or
// startable by the bus. `reason` says why not, for a tooltip.
struct KeyringState {
    bool available = false;
    QString reason;
};
KeyringState ProbeKeyring();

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
void SaveSession(const std::vector<http::Cookie>& cookies, VaultDone done);
void LoadSession(VaultDone done);
// Deletes the secret; Ok also when there was none.
void DeleteSession(VaultDone done);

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

// The "记住登录" option, kept in the settings file (only the choice, never the login).
inline constexpr char kRememberLoginKey[] = "remember_login";
bool RememberLogin(const QSettings& settings);
void SetRememberLogin(QSettings& settings, bool on);

} // namespace app
