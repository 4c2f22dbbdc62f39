/*
 * Builds and runs the dialog that asks how many rows to tick by odds and shows where the proposed
 * count came from. Wait greys the count box and OK while the history is read. Propose fills in
 * either the learned limit or the given fallback, says which one was used, and turns both controls
 * back on. Count then reads whatever the user left in the box.
 */
#include "app/window/OddsDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "collect/RunSettings.h"

namespace app {

OddsDialog::OddsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("按中奖机会勾选"));
    setWindowTitle(QStringLiteral("按中奖机会勾选"));
    auto* layout = new QVBoxLayout(this);
    // The first clause is kept separate so its width can size the label below.
    const QString first = QStringLiteral("在符合勾选条件的商品中，按 份数÷（人数＋1） 从高到低勾选，");
    auto* explain = new QLabel(first + QStringLiteral("跳过曾经申请成功或重复申请的商品，其余取消勾选。"), this);
    explain->setObjectName(QStringLiteral("标签_按中奖机会勾选说明"));
    explain->setWordWrap(true);
    // Wide enough for the whole first clause, so that the formula never breaks across lines.
    explain->setMinimumWidth(explain->fontMetrics().horizontalAdvance(first) + 2);
    layout->addWidget(explain);

    auto* form = new QFormLayout;
    count_ = new QSpinBox(this);
    count_->setObjectName(QStringLiteral("odds_count"));
    // The range is set before any value, so setValue in Propose cannot leave the box outside these
    // bounds.
    count_->setRange(collect::kOddsLimitMin, collect::kOddsLimitMax);
    count_->setSuffix(QStringLiteral(" 件"));
    form->addRow(QStringLiteral("勾选件数："), count_);
    layout->addLayout(form);

    source_ = new QLabel(this);
    source_->setObjectName(QStringLiteral("标签_件数来源"));
    source_->setWordWrap(true);
    layout->addWidget(source_);

    // The Ok and Cancel texts are set by hand instead of relying on the stock labels of the
    // running locale.
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons_->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons_->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons_);
}

// The box and OK stay disabled until Propose runs, so a count cannot be confirmed before one has
// been proposed.
void OddsDialog::Wait() {
    count_->setEnabled(false);
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(false);
    source_->setText(QStringLiteral("正在读取申请记录…"));
}

// A learned limit is clamped into the box's range before it is shown. For example, a limit above
// kOddsLimitMax shows as kOddsLimitMax, and the days text still names the learned span. The
// fallback is passed through unclamped, and QSpinBox keeps it within the range itself.
void OddsDialog::Propose(const std::optional<history::LearnedLimit>& learned, int fallback) {
    if (learned) {
        count_->setValue(std::clamp(learned->limit, collect::kOddsLimitMin, collect::kOddsLimitMax));
        source_->setText(QStringLiteral("按最近 %1 天达到上限前的申请数").arg(learned->days));
    } else {
        count_->setValue(fallback);
        source_->setText(QStringLiteral("无达到上限的记录，使用设置的默认值"));
    }
    count_->setEnabled(true);
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(true);
}

// This returns the box's current value, which is the proposal or the user's edit, whether or not
// the dialog was accepted.
int OddsDialog::Count() const {
    return count_->value();
}

} // namespace app
