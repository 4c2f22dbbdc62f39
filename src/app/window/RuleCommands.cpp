/*
 * Serves as the entry point for the settings dialog, the odds dialog and ticking the item list by
 * rules or by odds. The settings are loaded once at construction into current_, replaced when a
 * dialog is confirmed, and saved through settings_. Ticking goes through collect::TickByRules or
 * collect::TickByOdds on the toolkit's item list. When the applied-before history is needed, the
 * row ids are read first and the history is queried through RunHistoryQuery; the ticks then run in
 * its callback. Each tick ends in a title note and the ticked() signal.
 */
#include "app/window/RuleCommands.h"

#include <unordered_set>

#include "app/common/HistoryWork.h"
#include "app/common/WindowStyle.h"
#include "app/window/Widgets.h"
#include "collect/Listing.h"
#include "collect/OddsPick.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QRect>

#include "app/common/AppSettings.h"
#include "collect/Toolkit.h"

namespace app {

RuleCommands::RuleCommands(QWidget* window, collect::Toolkit& toolkit, std::unique_ptr<AppSettings> settings,
                           TitleNote note)
    : QObject(window), window_(window), toolkit_(toolkit), settings_(std::move(settings)), note_(std::move(note)) {
    // current_, openUsageOnClose_ and bad_ all come from one read of the settings at construction.
    current_ = settings_->Load();
    openUsageOnClose_ = settings_->OpenUsageOnClose();
    bad_ = settings_->BadValues();
    // The file's problem goes first in bad_, ahead of the individual bad values, so the dialog
    // lists it before them.
    if (!settings_->Problem().isEmpty()) {
        bad_.prepend(settings_->Problem());
    }
}

RuleCommands::~RuleCommands() = default;

void RuleCommands::AddListMenuEntries(QMenu* menu) {
    QAction* tick = menu->addAction(QStringLiteral("按条件勾选…"));
    tick->setObjectName(QStringLiteral("动作_按条件勾选"));
    connect(tick, &QAction::triggered, this, [this] { OpenDialog(SettingsDialog::RulesPage, true); });
    QAction* odds = menu->addAction(QStringLiteral("按中奖机会勾选…"));
    odds->setObjectName(QStringLiteral("动作_按中奖机会勾选"));
    connect(odds, &QAction::triggered, this, [this] { OpenOddsDialog(); });
    QAction* settings = menu->addAction(QStringLiteral("设置…"));
    settings->setObjectName(QStringLiteral("动作_设置"));
    connect(settings, &QAction::triggered, this, [this] { OpenDialog(SettingsDialog::RulesPage, false); });
}

QLabel* RuleCommands::AddSettingsLink(QWidget* parent, const QRect& geometry) {
    auto* link = new LinkLabel(QStringLiteral("<a href=\"#settings\">设置…</a>"), parent);
    link->setObjectName(QStringLiteral("链接_设置"));
    link->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    link->setToolTip(QStringLiteral("勾选条件、申请节奏、无答复保护"));
    link->setGeometry(geometry);
    connect(link, &QLabel::linkActivated, this, [this] { OpenDialog(SettingsDialog::RulesPage, false); });
    return link;
}

void RuleCommands::OpenDialog(SettingsDialog::Page page, bool tickAfter) {
    // Only one settings dialog at a time: opening again replaces the one already open.
    if (dialog_) {
        dialog_->close();
        dialog_->deleteLater();
    }
    // Whether an applied-before lookup exists is passed as a bool, so the dialog can grey the rule
    // that needs the history.
    dialog_ = new SettingsDialog(current_, static_cast<bool>(applied_), bad_, window_);
    dialog_->setAttribute(Qt::WA_DeleteOnClose);
    dialog_->SetOpenUsageOnClose(openUsageOnClose_);
    dialog_->ShowPage(page);
    dialog_->SetTicksOnAccept(tickAfter);
    connect(dialog_, &QDialog::accepted, this, [this, tickAfter] { Accepted(tickAfter); });
    dialog_->open();
}

void RuleCommands::Accepted(bool tickAfter) {
    // dialog_ still points at the dialog while its accepted signal is handled, so the result is
    // read from it here.
    current_ = dialog_->Result();
    openUsageOnClose_ = dialog_->OpenUsageOnClose();
    settings_->SetOpenUsageOnClose(openUsageOnClose_);
    // What OK did to the login and the daily run goes into the title, before the tick count when
    // the list is ticked too.
    const QString report = dialog_->Report();
    if (!report.isEmpty() && note_) {
        note_(report);
    }
    // Kept only when ticks follow, so Report can put it before the tick count and then clear it.
    // The report has already gone to the title alone just above, so with tickAfter it appears
    // twice: first alone, then as "report；按条件勾选了 3 件，共 10 件".
    settingsReport_ = tickAfter ? report : QString();
    // When saving fails, the new settings stay in current_ for this run, and bad_ is kept so the
    // next dialog still lists the problems. The warning box is opened without blocking this
    // handler.
    if (!settings_->Save(current_)) {
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("设置"),
                                    settings_->Problem() + QStringLiteral("，本次运行仍按新的设置进行。"),
                                    QMessageBox::Ok, window_);
        box->setAttribute(Qt::WA_DeleteOnClose);
        OnlyCloseButton(box);
        box->open();
    } else {
        bad_.clear();
    }
    // The ticks follow whether or not the save succeeded.
    if (tickAfter) {
        TickBySavedRules();
    }
}

void RuleCommands::WithAppliedLookup(std::function<void(const collect::AppliedBeforeLookup&)> tick) {
    // Without a history, tick runs at once with an empty lookup.
    if (!applied_) {
        tick(nullptr);
        return;
    }
    // The history is asked on its own thread, never here; the ticks follow once it answered,
    // from the ids the list held when asked and the rows it holds then.
    std::vector<std::string> ids;
    // The ids are read here from the id column of the rows the list holds now. The lookup itself
    // runs later, in the history query.
    const int rows = toolkit_.RowCount(collect::kItemList);
    for (int row = 0; row < rows; ++row) {
        ids.push_back(toolkit_.CellText(collect::kItemList, row, collect::kColId));
    }
    RunHistoryQuery<std::unordered_set<std::string>>(
        this, [lookup = applied_, ids = std::move(ids)] { return lookup(ids); },
        [tick = std::move(tick)](std::unordered_set<std::string> accepted) {
            // The wrapper ignores the ids it is asked about and returns the one answered set, so
            // rows added after the query count as not applied before. It borrows `accepted`, so it
            // is valid only while tick runs.
            tick([&accepted](const std::vector<std::string>&) { return accepted; });
        });
}

collect::TickOutcome RuleCommands::TickBySavedRules() {
    // Only this rule needs the history's answer. Then the ticks come in the callback and the empty
    // outcome is returned now.
    if (current_.rules.skipAppliedBefore && applied_) {
        WithAppliedLookup([this](const collect::AppliedBeforeLookup& applied) {
            Report(collect::TickByRules(toolkit_, current_.rules, applied));
        });
        return {};
    }
    // The lookup is handed over as it is, possibly empty.
    return Report(collect::TickByRules(toolkit_, current_.rules, applied_));
}

void RuleCommands::OpenOddsDialog() {
    // As with the settings dialog, a new odds dialog replaces one that is still open.
    if (oddsDialog_) {
        oddsDialog_->close();
        oddsDialog_->deleteLater();
    }
    auto* dialog = new OddsDialog(window_);
    oddsDialog_ = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The count is read from the dialog at the moment it is confirmed.
    connect(dialog, &QDialog::accepted, this, [this, dialog] { TickByOdds(dialog->Count()); });
    // The setting's default is proposed when the history has no learned limit or no lookup exists.
    const int fallback = current_.odds.defaultLimit;
    if (learned_) {
        dialog->Wait();
        // Answered to this very dialog; dropped when it is gone by then.
        RunHistoryQuery<std::optional<history::LearnedLimit>>(
            dialog, [lookup = learned_] { return lookup(); },
            [dialog, fallback](std::optional<history::LearnedLimit> learned) { dialog->Propose(learned, fallback); });
    } else {
        dialog->Propose(std::nullopt, fallback);
    }
    dialog->open();
}

QString OddsTickNote(const collect::TickOutcome& outcome, const collect::OddsTally& tally) {
    // Short: the title has little room.
    QString text = QStringLiteral("按中奖机会勾选了 %1 件，共 %2 件").arg(outcome.ticked).arg(outcome.rows);
    // A reason follows only when nothing was ticked.
    if (outcome.ticked > 0) {
        return text;
    }
    if (outcome.rows == 0) {
        return text + QStringLiteral("：列表为空");
    }
    if (tally.passing == 0) {
        return text + QStringLiteral("：没有商品符合勾选条件");
    }
    const QString applied = QStringLiteral("申请过");
    const QString without = QStringLiteral("缺人数或份数");
    // Checks run in order. With passing 4, appliedBefore 4 → "…符合条件的 4 件都申请过". With passing 4,
    // appliedBefore 3, withoutNumbers 1 → "…符合条件的 4 件中 3 件申请过，1 件缺人数或份数".
    if (tally.appliedBefore == tally.passing) {
        return text + QStringLiteral("：符合条件的 %1 件都").arg(tally.passing) + applied;
    }
    if (tally.withoutNumbers == tally.passing) {
        return text + QStringLiteral("：符合条件的 %1 件都").arg(tally.passing) + without;
    }
    if (tally.appliedBefore + tally.withoutNumbers == tally.passing) {
        return text + QStringLiteral("：符合条件的 %1 件中 %2 件%3，%4 件%5")
                          .arg(tally.passing)
                          .arg(tally.appliedBefore)
                          .arg(applied)
                          .arg(tally.withoutNumbers)
                          .arg(without);
    }
    // The list changed between the pick and the ticks: no reason is known.
    return text;
}

void RuleCommands::TickByOdds(int n) {
    // Without a history nothing is known as applied before.
    WithAppliedLookup([this, n](const collect::AppliedBeforeLookup& applied) {
        collect::OddsTally tally;
        // TickByOdds fills the tally that OddsTickNote reads to explain a zero count.
        const collect::TickOutcome outcome = collect::TickByOdds(toolkit_, current_.rules, applied, n, &tally);
        // The odds note never carries settingsReport_; only Report does.
        if (note_) {
            note_(OddsTickNote(outcome, tally));
        }
        emit ticked();
    });
}

collect::TickOutcome RuleCommands::Report(const collect::TickOutcome& outcome) {
    QString text = QStringLiteral("按条件勾选了 %1 件，共 %2 件").arg(outcome.ticked).arg(outcome.rows);
    // The settings report prefixes one tick count only, then it is cleared.
    if (!settingsReport_.isEmpty()) {
        text = settingsReport_ + QStringLiteral("；") + text;
        settingsReport_.clear();
    }
    if (note_) {
        note_(text);
    }
    emit ticked();
    return outcome;
}

void RuleCommands::CollectionEnded() {
    // The rules are applied after a collection only when the saved settings ask for it.
    if (current_.applyRulesAfterCollect) {
        TickBySavedRules();
    }
}

} // namespace app
