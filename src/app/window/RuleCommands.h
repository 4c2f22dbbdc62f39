#pragma once

// The settings and ticking commands of the main window: "按条件勾选…", "按中奖机会勾选…" and "设置…"
// in the item list's context menu, the small "设置…" link, and the rules applied when a collection
// ends.
// Kept apart from the window so that other commands of the same menu stay in their own places.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "app/window/OddsDialog.h"
#include "app/window/settings/SettingsDialog.h"
#include "collect/OddsPick.h"
#include "collect/RunSettings.h"
#include "collect/TickRules.h"
#include "history/HistoryStore.h"

class QLabel;
class QMenu;
class QRect;
class QWidget;

namespace collect {
class Toolkit;
}

namespace app {

class AppSettings;

// The title's report of ticking by odds; when nothing was ticked, why, as far as the pick saw.
QString OddsTickNote(const collect::TickOutcome& outcome, const collect::OddsTally& tally);

class RuleCommands : public QObject {
    Q_OBJECT

public:
    using TitleNote = std::function<void(const QString&)>;
    using LearnedLimitLookup = std::function<std::optional<history::LearnedLimit>()>;

    // Reads the settings file at once; `note` puts a short report into the window title.
    RuleCommands(QWidget* window, collect::Toolkit& toolkit, std::unique_ptr<AppSettings> settings, TitleNote note);
    ~RuleCommands() override;

    // "按条件勾选…", "按中奖机会勾选…" and "设置…".
    void AddListMenuEntries(QMenu* menu);
    // The "设置…" link, child of `parent` at `geometry`.
    QLabel* AddSettingsLink(QWidget* parent, const QRect& geometry);

    // Opens the dialog (not waiting for it). With `tickAfter` the rules are applied once it is
    // confirmed; either way confirmed values are saved.
    void OpenDialog(SettingsDialog::Page page, bool tickAfter);
    // The dialog open now, or null.
    SettingsDialog* Dialog() const { return dialog_; }

    // Ticks the rows that pass the saved rules, unticks the others, and reports the count. With
    // the rule that needs the history, the ticks come later, once the history has answered on its
    // own thread; the outcome returned is then empty.
    collect::TickOutcome TickBySavedRules();
    // Opens "按中奖机会勾选" (not waiting for it): the count proposed is the learned daily limit,
    // asked on the history's thread, else the setting's default. Confirmed, it ticks by odds.
    void OpenOddsDialog();
    // The dialog open now, or null.
    OddsDialog* Odds() const { return oddsDialog_; }
    // Ticks the best `n` rows by odds of those that pass the saved rules, never one applied for
    // before, unticks the others and reports the count. With a history the ticks come once it
    // has answered on its own thread.
    void TickByOdds(int n);

    // The end of a collection: the saved rules when the user asked for that.
    void CollectionEnded();

    // The settings as last read or saved; what runs and collections use.
    const collect::RunSettings& Current() const { return current_; }
    // "关闭主窗口时打开使用说明", as last read or saved.
    bool OpenUsageOnClose() const { return openUsageOnClose_; }

    // The history's answer to "applied for before?"; without one the rule that needs it is greyed.
    void SetAppliedLookup(collect::AppliedBeforeLookup lookup) { applied_ = std::move(lookup); }
    // The history's learned daily limit, asked only on the history's thread; without one the
    // count proposed is the setting's default.
    void SetLearnedLimitLookup(LearnedLimitLookup lookup) { learned_ = std::move(lookup); }

signals:
    // The rows were ticked by rules or by odds.
    void ticked();

private:
    // Runs `tick` with the history's answer to "applied for before?": at once without a history
    // (then nothing counts as applied before), else once the history has answered on its thread.
    void WithAppliedLookup(std::function<void(const collect::AppliedBeforeLookup&)> tick);
    // Says how many rows were ticked, in the title.
    collect::TickOutcome Report(const collect::TickOutcome& outcome);

    void Accepted(bool tickAfter);

    QWidget* window_;
    collect::Toolkit& toolkit_;
    std::unique_ptr<AppSettings> settings_;
    TitleNote note_;
    collect::RunSettings current_;
    bool openUsageOnClose_ = true;
    // What the dialog's OK did to the login and the daily run, told with the next tick count.
    QString settingsReport_;
    // What the dialog reports about the file: values read as defaults, or why it was unreadable.
    QStringList bad_;
    collect::AppliedBeforeLookup applied_;
    LearnedLimitLookup learned_;
    QPointer<SettingsDialog> dialog_;
    QPointer<OddsDialog> oddsDialog_;
};

} // namespace app
