/*
 * Builds a tabbed dialog that edits collect::RunSettings: Fill loads a value into the controls and
 * Result reads them back. The login-and-timer tab holds a RememberLoginWidget and a
 * DailyRunWidget, and both do their work asynchronously. accept starts both Apply calls; if either
 * started work, the buttons are disabled and the dialog stays open until Settled, reached from the
 * widgets' settled signals, sees both idle. Settled closes the dialog only if every part that had
 * work succeeded, and gathers their reports in report_. UpdateWarning runs after each edit or
 * settle to pass the login state to the timer widget and show the missing-login warning.
 */
#include "app/window/settings/SettingsDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>
#include <tuple>

#include "app/common/AppSettings.h"
#include "app/common/GbkQt.h"
#include "app/common/ScreenFit.h"
#include "app/window/settings/DailyRunWidget.h"
#include "app/window/settings/RememberLoginWidget.h"
#include "collect/TickRules.h"

namespace app {

namespace {

// Decodes the stored GBK words and joins them with single spaces; Words splits the text back, so
// separators typed as commas come back as spaces.
QString JoinWords(const std::vector<std::string>& words) {
    QStringList out;
    for (const std::string& w : words) {
        out << FromGbk(w);
    }
    return out.join(QLatin1Char(' '));
}

std::vector<std::string> Words(const QLineEdit* edit) {
    return collect::SplitWords(ToGbk(edit->text()));
}

// Shows as few decimals as the value needs ("0.25", not "0.250000"); typing keeps every decimal.
class ShortDecimalSpin : public QDoubleSpinBox {
public:
    using QDoubleSpinBox::QDoubleSpinBox;

protected:
    // With 6 decimals, 0.25 renders "0.250000" and ends as "0.25"; 3 renders "3.000000", then
    // "3.", then "3". Zeros are chopped only when a decimal point is present, so "100" keeps its
    // zeros.
    QString textFromValue(double value) const override {
        QString text = locale().toString(value, 'f', decimals());
        if (!isGroupSeparatorShown()) {
            text.remove(locale().groupSeparator());
        }
        const QString point = locale().decimalPoint();
        if (text.contains(point)) {
            while (text.endsWith(QLatin1Char('0'))) {
                text.chop(1);
            }
            if (text.endsWith(point)) {
                text.chop(point.size());
            }
        }
        return text;
    }
};

// The range always starts at 0. Step: 1 for 0 decimals, 0.1 for 1, and 0.01 for 2 or more, so the
// 6-decimal ratio box steps by 0.01.
QDoubleSpinBox* Spin(QWidget* parent, const QString& name, double max, int decimals, const QString& unit,
                     bool shortDecimals = false) {
    auto* spin = shortDecimals ? new ShortDecimalSpin(parent) : new QDoubleSpinBox(parent);
    spin->setObjectName(name);
    spin->setDecimals(decimals);
    spin->setRange(0.0, max);
    spin->setSuffix(unit.isEmpty() ? QString() : QStringLiteral(" ") + unit);
    spin->setSingleStep(decimals == 0 ? 1.0 : std::pow(10.0, -std::min(decimals, 2)));
    spin->setAccelerated(true);
    return spin;
}

// A lower bound can never stand above its upper bound: raising the lower raises the upper.
void KeepOrdered(QDoubleSpinBox* low, QDoubleSpinBox* high) {
    // Only the upper box's minimum moves, and QDoubleSpinBox lifts its value to meet it; lowering
    // the lower bound relaxes the minimum without moving the upper value.
    QObject::connect(low, &QDoubleSpinBox::valueChanged, high, [high](double v) { high->setMinimum(v); });
    high->setMinimum(low->value());
}

} // namespace

// Pairs a check box with a spin box that is enabled only while the box is ticked. The accessible
// name is the caption without '&' and the full-width colon.
SettingsDialog::Bound SettingsDialog::AddBound(QWidget* page, const QString& name, const QString& caption, double max,
                                               int decimals, const QString& unit, bool shortDecimals) {
    Bound b;
    b.on = new QCheckBox(caption, page);
    b.on->setObjectName(name);
    b.value = Spin(page, name + QStringLiteral("_value"), max, decimals, unit, shortDecimals);
    // Starts disabled because the check box starts unticked and toggled fires only on a change.
    b.value->setEnabled(false);
    QString spoken = caption;
    b.value->setAccessibleName(spoken.remove(QLatin1Char('&')).remove(QStringLiteral("：")).trimmed());
    connect(b.on, &QCheckBox::toggled, b.value, &QWidget::setEnabled);
    return b;
}

SettingsDialog::SettingsDialog(const collect::RunSettings& current, bool historyAvailable, const QStringList& badValues,
                               QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("设置"));
    setWindowTitle(QStringLiteral("设置"));
    auto* layout = new QVBoxLayout(this);

    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("标签_设置提示"));
    note_->setWordWrap(true);
    note_->setTextFormat(Qt::PlainText);
    // badValues names settings the loader replaced with defaults; with none, the note stays
    // hidden.
    if (!badValues.isEmpty()) {
        note_->setText(QStringLiteral("设置文件中这些设置的值无效，已按默认值读取：") +
                       badValues.join(QStringLiteral("、")));
    }
    note_->setVisible(!badValues.isEmpty());
    layout->addWidget(note_);

    pages_ = new QTabWidget(this);
    pages_->setAccessibleName(QStringLiteral("设置"));
    layout->addWidget(pages_);

    // Rules: lower bounds, their spin boxes, upper bounds and theirs in four columns, so that every
    // row lines up; the fifth column takes what width is left.
    auto* rules = new QWidget();
    auto* grid = new QGridLayout(rules);
    priceFrom_ = AddBound(rules, QStringLiteral("rule_price_from"), QStringLiteral("价格不低于"), kPriceMax, 2,
                          QStringLiteral("元"));
    priceTo_ =
        AddBound(rules, QStringLiteral("rule_price_to"), QStringLiteral("不高于"), kPriceMax, 2, QStringLiteral("元"));
    unitsFrom_ = AddBound(rules, QStringLiteral("rule_units_from"), QStringLiteral("份数不少于"),
                          static_cast<double>(kUnitsMax), 0, QStringLiteral("份"));
    unitsTo_ = AddBound(rules, QStringLiteral("rule_units_to"), QStringLiteral("不多于"),
                        static_cast<double>(kUnitsMax), 0, QStringLiteral("份"));
    applicants_ = AddBound(rules, QStringLiteral("rule_applicants_at_most"), QStringLiteral("申请人数不多于"),
                           static_cast<double>(kApplicantsMax), 0, QStringLiteral("人"));
    ratio_ = AddBound(rules, QStringLiteral("rule_units_per_applicant"), QStringLiteral("份数÷人数不低于"), kRatioMax,
                      6, QString(), true);
    int row = 0;
    // The applicants and ratio rows have no upper bound, so columns 2 and 3 stay empty there.
    for (const auto& [low, high] :
         {std::pair{&priceFrom_, &priceTo_}, std::pair{&unitsFrom_, &unitsTo_},
          std::pair{&applicants_, static_cast<Bound*>(nullptr)}, std::pair{&ratio_, static_cast<Bound*>(nullptr)}}) {
        grid->addWidget(low->on, row, 0);
        grid->addWidget(low->value, row, 1);
        if (high) {
            grid->addWidget(high->on, row, 2);
            grid->addWidget(high->value, row, 3);
        }
        ++row;
    }
    KeepOrdered(priceFrom_.value, priceTo_.value);
    KeepOrdered(unitsFrom_.value, unitsTo_.value);

    anyOf_ = new QLineEdit(rules);
    anyOf_->setObjectName(QStringLiteral("rule_title_any_of"));
    anyOf_->setPlaceholderText(QStringLiteral("用空格或逗号分隔，留空不限"));
    noneOf_ = new QLineEdit(rules);
    noneOf_->setObjectName(QStringLiteral("rule_title_none_of"));
    noneOf_->setPlaceholderText(QStringLiteral("用空格或逗号分隔，留空不限"));
    anyOf_->setAccessibleName(QStringLiteral("标题含以下任一词"));
    noneOf_->setAccessibleName(QStringLiteral("标题不含以下的词"));
    grid->addWidget(new QLabel(QStringLiteral("标题含以下任一词："), rules), row, 0);
    grid->addWidget(anyOf_, row, 1, 1, 4);
    ++row;
    grid->addWidget(new QLabel(QStringLiteral("标题不含以下的词："), rules), row, 0);
    grid->addWidget(noneOf_, row, 1, 1, 4);
    ++row;

    skipApplied_ = new QCheckBox(QStringLiteral("跳过曾经申请成功或重复申请的商品"), rules);
    skipApplied_->setObjectName(QStringLiteral("rule_skip_applied_before"));
    if (!historyAvailable) {
        skipApplied_->setEnabled(false);
        skipApplied_->setToolTip(QStringLiteral("没有申请记录，此项不可用"));
    }
    firstRow_ = new QCheckBox(QStringLiteral("同一商品出现多次时只勾选第一行"), rules);
    firstRow_->setObjectName(QStringLiteral("rule_first_row_per_item"));
    afterCollect_ = new QCheckBox(QStringLiteral("每次采集结束后自动按条件勾选"), rules);
    afterCollect_->setObjectName(QStringLiteral("rule_apply_after_collect"));
    grid->addWidget(skipApplied_, row++, 0, 1, 5);
    grid->addWidget(firstRow_, row++, 0, 1, 5);
    grid->addWidget(afterCollect_, row++, 0, 1, 5);

    // Ticking by odds: the option of the unattended run and the count it (and "按中奖机会勾选…")
    // falls back on, together.
    auto* odds = new QGroupBox(QStringLiteral("按中奖机会勾选"), rules);
    auto* oddsGrid = new QGridLayout(odds);
    oddsInAutoRun_ = new QCheckBox(QStringLiteral("自动运行时按中奖机会勾选"), odds);
    oddsInAutoRun_->setObjectName(QStringLiteral("odds_in_auto_run"));
    oddsInAutoRun_->setToolTip(
        QStringLiteral("在符合以上条件的商品中，按 份数÷（人数＋1） 从高到低勾选当天能申请的件数，"
                       "跳过曾经申请成功或重复申请的商品"));
    oddsLimit_ = new QSpinBox(odds);
    oddsLimit_->setObjectName(QStringLiteral("odds_default_limit"));
    // The box's range comes from collect's limits, so Result cannot return a limit outside them.
    oddsLimit_->setRange(collect::kOddsLimitMin, collect::kOddsLimitMax);
    oddsLimit_->setSuffix(QStringLiteral(" 件"));
    oddsLimit_->setToolTip(QStringLiteral("按中奖机会勾选的件数取最近达到上限那几天的申请数；没有这样的记录时用此值"));
    auto* limitLabel = new QLabel(QStringLiteral("每天申请上限（无记录时）："), odds);
    limitLabel->setBuddy(oddsLimit_);
    oddsGrid->addWidget(oddsInAutoRun_, 0, 0, 1, 3);
    oddsGrid->addWidget(limitLabel, 1, 0);
    oddsGrid->addWidget(oddsLimit_, 1, 1);
    oddsGrid->setColumnStretch(2, 1);
    grid->addWidget(odds, row++, 0, 1, 5);
    grid->setColumnStretch(4, 1);
    // The stretch row after the last control keeps the rows at the top of the page.
    grid->setRowStretch(row, 1);
    pages_->addTab(rules, QStringLiteral("勾选条件"));

    // Pauses: the two bounds of the random pause and their "到" side by side.
    auto* pacing = new QWidget();
    auto* pacingGrid = new QGridLayout(pacing);
    rowMin_ = Spin(pacing, QStringLiteral("pacing_row_min"), kPauseMaxSeconds, 1, QStringLiteral("秒"));
    rowMax_ = Spin(pacing, QStringLiteral("pacing_row_max"), kPauseMaxSeconds, 1, QStringLiteral("秒"));
    pagePause_ = Spin(pacing, QStringLiteral("pacing_page"), kPauseMaxSeconds, 1, QStringLiteral("秒"));
    KeepOrdered(rowMin_, rowMax_);
    rowMin_->setAccessibleName(QStringLiteral("两件勾选的商品之间至少暂停"));
    rowMax_->setAccessibleName(QStringLiteral("两件勾选的商品之间至多暂停"));
    pagePause_->setAccessibleName(QStringLiteral("采集的两页之间暂停"));
    auto* range = new QHBoxLayout;
    range->addWidget(rowMin_);
    range->addWidget(new QLabel(QStringLiteral("到"), pacing));
    range->addWidget(rowMax_);
    range->addStretch(1);
    pacingGrid->addWidget(new QLabel(QStringLiteral("两件勾选的商品之间暂停（随机）："), pacing), 0, 0);
    pacingGrid->addLayout(range, 0, 1);
    auto* pageRow = new QHBoxLayout;
    pageRow->addWidget(pagePause_);
    pageRow->addStretch(1);
    pacingGrid->addWidget(new QLabel(QStringLiteral("采集的两页之间暂停："), pacing), 1, 0);
    pacingGrid->addLayout(pageRow, 1, 1);
    pacingGrid->addWidget(new QLabel(QStringLiteral("为 0 时不暂停。暂停中按“停止申请”或关闭窗口立即生效。"), pacing),
                          2, 0, 1, 2);
    pacingGrid->setColumnStretch(1, 1);
    pacingGrid->setRowStretch(3, 1);
    pages_->addTab(pacing, QStringLiteral("申请节奏"));

    // Guard.
    auto* guard = new QWidget();
    auto* guardGrid = new QGridLayout(guard);
    guardOn_ = new QCheckBox(QStringLiteral("连续"), guard);
    guardOn_->setObjectName(QStringLiteral("guard_enabled"));
    guardK_ = new QSpinBox(guard);
    guardK_->setObjectName(QStringLiteral("guard_k"));
    guardK_->setRange(collect::kGuardMin, collect::kGuardMax);
    // Fill ticks guardOn_ from the saved value, and the toggled connection then enables this box.
    guardK_->setEnabled(false);
    guardK_->setAccessibleName(QStringLiteral("连续几件商品无明确答复时停止申请"));
    connect(guardOn_, &QCheckBox::toggled, guardK_, &QWidget::setEnabled);
    guardGrid->addWidget(guardOn_, 0, 0);
    guardGrid->addWidget(guardK_, 0, 1);
    guardGrid->addWidget(new QLabel(QStringLiteral("件商品无明确答复时停止申请"), guard), 0, 2);
    guardGrid->addWidget(
        new QLabel(QStringLiteral("网络故障、登录失效或平台要求验证时，答复里既没有成功也没有失败。"), guard), 1, 0, 1,
        3);
    guardGrid->setRowStretch(2, 1);
    guardGrid->setColumnStretch(2, 1);
    pages_->addTab(guard, QStringLiteral("无答复保护"));
    // Kept, so accept can bring this tab forward while its work runs.
    assistant_ = AssistantTab();
    pages_->addTab(assistant_, QStringLiteral("登录与定时"));
    pages_->addTab(WindowTab(), QStringLiteral("窗口"));

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons_->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons_, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);
    layout->addWidget(buttons_);
    // Starts with the plain OK wording; SetTicksOnAccept(true) switches it to the save-and-tick
    // wording.
    SetTicksOnAccept(false);

    // Runs after every control and the KeepOrdered connections exist.
    Fill(current);
    // Its frame within the screen, on a small one (a large scale) too.
    KeepOnScreen(this);
}

QWidget* SettingsDialog::AssistantTab() {
    auto* tab = new QWidget();
    auto* layout = new QVBoxLayout(tab);
    // The login widget always uses the default settings file path.
    login_ = new RememberLoginWidget(AppSettings::DefaultPath(), tab);
    layout->addWidget(login_);
    // systemctl runs on the timer's own thread: the page opens at once and the option says what
    // it found when the answer arrives.
    daily_ = MakeDailyRunWidget(tab);
    layout->addWidget(daily_);
    warning_ = new QLabel(QStringLiteral("没有记住的登录，每天定时运行将无法进行（自动运行以退出码 3 结束）："
                                         "请勾选“记住登录”并按“确定”，保存本次运行的登录。"),
                          tab);
    warning_->setObjectName(QStringLiteral("标签_定时运行需要登录"));
    warning_->setWordWrap(true);
    warning_->setStyleSheet(QStringLiteral("color: #b00000;"));
    warning_->hide();
    layout->addWidget(warning_);
    layout->addStretch(1);
    connect(login_, &RememberLoginWidget::edited, this, &SettingsDialog::UpdateWarning);
    connect(daily_, &DailyRunWidget::edited, this, &SettingsDialog::UpdateWarning);
    connect(login_, &RememberLoginWidget::settled, this, &SettingsDialog::Settled);
    // The timer's settled also refreshes the warning; the login widget emits edited before each
    // settled, so its settled needs no refresh.
    connect(daily_, &DailyRunWidget::settled, this, [this] {
        UpdateWarning();
        Settled();
    });
    UpdateWarning();
    return tab;
}

QWidget* SettingsDialog::WindowTab() {
    auto* tab = new QWidget();
    auto* layout = new QVBoxLayout(tab);
    openUsage_ = new QCheckBox(QStringLiteral("关闭主窗口时打开使用说明"), tab);
    openUsage_->setObjectName(QStringLiteral("window_open_usage_on_close"));
    openUsage_->setToolTip(QStringLiteral("关闭主窗口时在默认浏览器中打开软件使用说明"));
    openUsage_->setChecked(true);
    layout->addWidget(openUsage_);
    layout->addStretch(1);
    return tab;
}

// Maps each Stored value to the matching Login value. Example: Stored Yes with the box unticked or
// a forget pending makes KeepsStoredLogin false, so missing is true; Checking and Unknown never
// show the warning.
void SettingsDialog::UpdateWarning() {
    using Stored = RememberLoginWidget::Stored;
    const Stored stored = login_->StoredNow();
    switch (stored) {
    case Stored::Checking:
        daily_->SetLogin(DailyRunWidget::Login::Checking);
        break;
    case Stored::Yes:
        daily_->SetLogin(DailyRunWidget::Login::Stored);
        break;
    case Stored::No:
        daily_->SetLogin(DailyRunWidget::Login::Missing);
        break;
    case Stored::Unknown:
        daily_->SetLogin(DailyRunWidget::Login::Unknown);
        break;
    }
    // Only a login stored now takes the warning away, not a tick that OK has yet to save; while the
    // keyring has not said, the login line says so instead.
    const bool missing = stored == Stored::No || (stored == Stored::Yes && !login_->KeepsStoredLogin());
    // Reads the timer's box as shown, not as installed, so ticking it warns before OK is pressed.
    warning_->setVisible(daily_->Toggle()->isChecked() && missing);
}

void SettingsDialog::SetTicksOnAccept(bool ticks) {
    QPushButton* ok = buttons_->button(QDialogButtonBox::Ok);
    if (ticks) {
        setWindowTitle(QStringLiteral("按条件勾选"));
        ok->setText(QStringLiteral("保存并勾选"));
        ok->setToolTip(QStringLiteral("保存设置，并按勾选条件重新勾选列表（不符合的行取消勾选）"));
    } else {
        setWindowTitle(QStringLiteral("设置"));
        ok->setText(QStringLiteral("确定"));
        ok->setToolTip(QStringLiteral("保存设置；列表的勾选不变"));
    }
}

void SettingsDialog::SetOpenUsageOnClose(bool on) {
    openUsage_->setChecked(on);
}

bool SettingsDialog::OpenUsageOnClose() const {
    return openUsage_->isChecked();
}

// applying_ turns a second OK, or Enter, into a no-op while work runs.
void SettingsDialog::accept() {
    if (applying_) {
        return;
    }
    report_.clear();
    applying_ = true;
    // Either may end at once (writing the choice alone); the outcome is looked at once both started.
    starting_ = true;
    // The login widget's Apply runs before the timer's, so its work is started first.
    appliedLogin_ = login_->Apply();
    appliedDaily_ = daily_->Apply();
    starting_ = false;
    // Neither part had changes, so the dialog closes at once.
    if (!appliedLogin_ && !appliedDaily_) {
        applying_ = false;
        QDialog::accept();
        return;
    }
    buttons_->setEnabled(false);
    pages_->setCurrentWidget(assistant_);
    // Called directly because a part may have settled inside Apply while starting_ was set, and
    // that call returned early.
    Settled();
}

void SettingsDialog::reject() {
    if (applying_) {
        return;
    }
    QDialog::reject();
}

void SettingsDialog::Settled() {
    // Waits until every part is idle; each settled signal brings control back here.
    if (!applying_ || starting_ || login_->Busy() || daily_->Busy()) {
        return;
    }
    applying_ = false;
    buttons_->setEnabled(true);
    UpdateWarning();
    // A part that had nothing to do keeps the outcome of its last work, which was before this OK.
    QStringList done;
    bool ok = true;
    for (const auto& [applied, succeeded, report] :
         {std::tuple{appliedLogin_, login_->LastApplyOk(), login_->LastApplyReport()},
          std::tuple{appliedDaily_, daily_->LastApplyOk(), daily_->LastApplyReport()}}) {
        if (!applied) {
            continue;
        }
        // Example: the login saved but the timer failed, so ok is false and the dialog stays open.
        // The timer's status line shows why, and report_ holds only the login's report.
        ok = ok && succeeded;
        if (succeeded && !report.isEmpty()) {
            done << report;
        }
    }
    report_ = done.join(QStringLiteral("；"));
    // On failure the dialog stays open with its buttons enabled again, so the user can retry or
    // cancel.
    if (ok) {
        QDialog::accept();
    }
}

void SettingsDialog::ShowPage(Page page) {
    // page is used as a tab index, so Page's values must follow the order the constructor adds the
    // tabs in.
    pages_->setCurrentIndex(page);
}

void SettingsDialog::Fill(const collect::RunSettings& s) {
    // Generic over the optional's type, so it takes both the double and the whole-number bounds.
    // An unset bound is unticked and its spin box keeps its previous value.
    const auto set = [](Bound& b, auto value) {
        b.on->setChecked(value.has_value());
        if (value) {
            b.value->setValue(static_cast<double>(*value));
        }
    };
    // Upper bounds first: a lower bound set first would lift their minimum past the saved value.
    set(priceTo_, s.rules.priceTo);
    set(priceFrom_, s.rules.priceFrom);
    set(unitsTo_, s.rules.unitsTo);
    set(unitsFrom_, s.rules.unitsFrom);
    set(applicants_, s.rules.applicantsAtMost);
    set(ratio_, s.rules.unitsPerApplicantAtLeast);
    anyOf_->setText(JoinWords(s.rules.titleAnyOf));
    noneOf_->setText(JoinWords(s.rules.titleNoneOf));
    // Greyed without a history, but kept as saved for when there is one.
    skipApplied_->setChecked(s.rules.skipAppliedBefore);
    firstRow_->setChecked(s.rules.firstRowPerItem);
    afterCollect_->setChecked(s.applyRulesAfterCollect);
    // rowMax_ is filled before rowMin_ for the same reason as the upper bounds. Milliseconds
    // become seconds shown with one decimal, e.g. 1234 ms shows 1.2 s and Result reads it back as
    // 1200 ms.
    rowMax_->setValue(s.pacing.rowPauseMaxMs / 1000.0);
    rowMin_->setValue(s.pacing.rowPauseMinMs / 1000.0);
    pagePause_->setValue(s.pacing.pagePauseMs / 1000.0);
    guardOn_->setChecked(s.guard.enabled);
    guardK_->setValue(s.guard.unclearRowsInARow);
    oddsInAutoRun_->setChecked(s.odds.inAutoRun);
    oddsLimit_->setValue(s.odds.defaultLimit);
}

// An unticked bound gives nullopt whatever its box shows. whole rounds to the nearest integer, and
// pauses turn seconds back into milliseconds, e.g. 0.5 s gives 500.
collect::RunSettings SettingsDialog::Result() const {
    collect::RunSettings s;
    const auto number = [](const Bound& b) -> std::optional<double> {
        if (!b.on->isChecked()) {
            return std::nullopt;
        }
        return b.value->value();
    };
    const auto whole = [](const Bound& b) -> std::optional<long long> {
        if (!b.on->isChecked()) {
            return std::nullopt;
        }
        return std::llround(b.value->value());
    };
    s.rules.priceFrom = number(priceFrom_);
    s.rules.priceTo = number(priceTo_);
    s.rules.unitsFrom = whole(unitsFrom_);
    s.rules.unitsTo = whole(unitsTo_);
    s.rules.applicantsAtMost = whole(applicants_);
    s.rules.unitsPerApplicantAtLeast = number(ratio_);
    s.rules.titleAnyOf = Words(anyOf_);
    s.rules.titleNoneOf = Words(noneOf_);
    s.rules.skipAppliedBefore = skipApplied_->isChecked();
    s.rules.firstRowPerItem = firstRow_->isChecked();
    s.applyRulesAfterCollect = afterCollect_->isChecked();
    s.pacing.rowPauseMinMs = static_cast<int>(std::lround(rowMin_->value() * 1000.0));
    s.pacing.rowPauseMaxMs = static_cast<int>(std::lround(rowMax_->value() * 1000.0));
    s.pacing.pagePauseMs = static_cast<int>(std::lround(pagePause_->value() * 1000.0));
    s.guard.enabled = guardOn_->isChecked();
    s.guard.unclearRowsInARow = guardK_->value();
    s.odds.inAutoRun = oddsInAutoRun_->isChecked();
    s.odds.defaultLimit = oddsLimit_->value();
    return s;
}

} // namespace app
