#pragma once

// "记住登录" and "忘记登录" on the settings dialog's login page. The box is ticked only when a
// login is stored in the keyring (and the settings file keeps the choice): the page asks the
// keyring when it opens, without waiting for it. Changing the box or asking to forget changes
// nothing: Apply (the dialog's OK) saves the running session's login, or deletes the remembered
// one, and the status line says how that went. A save or a deletion the keyring refuses leaves
// the box as the keyring is.

#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace app {

struct KeyringState;
struct VaultResult;

class RememberLoginWidget : public QWidget {
    Q_OBJECT

public:
    // What an unattended run would find now: the choice on and a login in the keyring.
    enum class Stored {
        Checking, // the keyring has not answered yet
        Yes,
        No,
        Unknown, // the keyring could not say (locked, no answer in time); the status line says why
    };

    // `settingsPath` is the settings file that keeps the choice.
    explicit RememberLoginWidget(QString settingsPath, QWidget* parent = nullptr);

    QCheckBox* Remember() const { return remember_; }
    QPushButton* Forget() const { return forget_; }
    QLabel* Status() const { return status_; }

    // Whether a keyring can be reached: without one the option is greyed with the reason.
    void SetKeyring(const KeyringState& keyring);

    Stored StoredNow() const;
    // After OK the stored login stays (the box ticked, nothing to forget), as far as the page
    // knows: only a login stored now counts, a save still to come does not.
    bool KeepsStoredLogin() const;
    // The page asks for something that OK would do.
    bool Changed() const;
    bool Busy() const { return busy_; }
    // Does what the page shows; settled() follows. False (and nothing starts) when nothing changed.
    bool Apply();
    bool LastApplyOk() const { return lastOk_; }
    // What the last successful Apply did, in the user's words.
    QString LastApplyReport() const { return lastReport_; }

signals:
    void edited();
    void settled();

private:
    enum class Secret { Checking, Present, Absent, Unknown };

    void LookUp();
    void LookedUp(const VaultResult& result);
    void AskToForget();
    void Deleted(const VaultResult& result, bool remember);
    void Save();
    void Saved(const VaultResult& result);
    void ShowPending();
    void ShowSettled();
    void SetBusy(bool busy);
    // The box as the keyring and the file have it.
    bool ShownTicked() const;

    QString settingsPath_;
    QCheckBox* remember_;
    QPushButton* forget_;
    QLabel* status_;
    bool probed_ = false; // the bus has answered
    bool available_ = false;
    bool saved_ = false; // the choice as the file holds it
    Secret secret_ = Secret::Checking;
    QString secretError_;
    bool forgetting_ = false;
    bool busy_ = false;
    bool lastOk_ = false;
    QString lastReport_;
};

} // namespace app
