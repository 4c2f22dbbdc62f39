#pragma once

// "记住登录" and "忘记登录" on the settings dialog's login page. Changing them changes nothing:
// Apply (the dialog's OK) writes the choice and deletes the remembered login from the keyring, and
// the status line says how that went. A deletion the keyring refuses leaves the box ticked.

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
    // `settingsPath` is the settings file that keeps the choice.
    explicit RememberLoginWidget(QString settingsPath, QWidget* parent = nullptr);

    QCheckBox* Remember() const { return remember_; }
    QPushButton* Forget() const { return forget_; }
    QLabel* Status() const { return status_; }

    // Whether a keyring can be reached: without one the option is greyed with the reason.
    void SetKeyring(const KeyringState& keyring);

    // After OK, a remembered login will be there for the unattended run (as far as this page
    // knows: the box ticked, a keyring at hand, no forgetting asked for).
    bool WillRemember() const;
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
    void AskToForget();
    void Deleted(const VaultResult& result, bool remember);
    void ShowPending();
    void SetBusy(bool busy);

    QString settingsPath_;
    QCheckBox* remember_;
    QPushButton* forget_;
    QLabel* status_;
    bool available_ = false;
    bool saved_ = false; // the choice as the file holds it (and as the box showed it at first)
    bool forgetting_ = false;
    bool busy_ = false;
    bool lastOk_ = false;
    QString lastReport_;
};

} // namespace app
