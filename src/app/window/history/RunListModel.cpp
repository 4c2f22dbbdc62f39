/*
 * Shows the run rows handed to SetRuns as a flat table, one row per run and one column per Column
 * value. CellText turns each field into text: the start time as date and time, the kind, the
 * counts with unknown values left blank, the outcomes in a fixed order, and EndingText's
 * description of how the run ended. SetRuns replaces the whole list inside a model reset; nothing
 * is fetched here.
 */
#include "app/window/history/RunListModel.h"

#include <QDateTime>

#include "app/common/GbkQt.h"

namespace app {

namespace {

// Header texts in Column order; headerData indexes this array by section, so it needs kColumnCount
// entries.
const char16_t* const kHeaders[] = {u"开始时间", u"方式", u"采集", u"申请", u"结果", u"结束"};

// The outcomes in the order the chart stacks them.
const char* const kOutcomeOrder[] = {"申请成功", "申请失败", "重复申请", "达到上限", ""};

// The empty outcome gets its own label.
QString OutcomeName(const std::string& outcome) {
    return outcome.empty() ? QStringLiteral("无明确答复") : FromGbk(outcome);
}

// Lists each outcome as "name count", joined by a full-width comma. Outcomes in kOutcomeOrder come
// first, in that order, then any others in the order the run holds them. Example: a run holding an
// unlisted outcome and then a listed one shows the listed one first. An outcome the run holds
// twice appears twice.
QString Outcomes(const history::RunRow& run) {
    QStringList parts;
    std::vector<bool> shown(run.outcomes.size(), false);
    for (const char* wanted : kOutcomeOrder) {
        for (std::size_t i = 0; i < run.outcomes.size(); ++i) {
            if (run.outcomes[i].first == wanted) {
                parts << OutcomeName(run.outcomes[i].first) + QLatin1Char(' ') +
                             QString::number(run.outcomes[i].second);
                shown[i] = true;
            }
        }
    }
    for (std::size_t i = 0; i < run.outcomes.size(); ++i) {
        if (!shown[i]) {
            parts << OutcomeName(run.outcomes[i].first) + QLatin1Char(' ') + QString::number(run.outcomes[i].second);
        }
    }
    return parts.join(QStringLiteral("，"));
}

} // namespace

// With no ending recorded, a run with an end time shows nothing, and one without an end time is
// shown as not finished.
QString RunListModel::EndingText(const history::RunRow& run) {
    if (!run.ending) {
        return run.ended > 0 ? QString() : QStringLiteral("未结束");
    }
    switch (*run.ending) {
    case history::RunEnding::kLastRow:
        return QStringLiteral("勾选的商品都已申请");
    case history::RunEnding::kMissingAddress:
        return QStringLiteral("缺少收货地址");
    case history::RunEnding::kDailyLimit:
        return QStringLiteral("达到上限");
    case history::RunEnding::kUnsubmittedReports:
        return QStringLiteral("有未提交的试用报告");
    case history::RunEnding::kStoppedByUser:
        return QStringLiteral("已停止");
    case history::RunEnding::kWindowClosed:
        return QStringLiteral("窗口关闭时停止");
    case history::RunEnding::kUnclearAnswers:
        return QStringLiteral("连续无明确答复");
    }
    // Reached only for a value outside the listed endings.
    return {};
}

QString RunListModel::CellText(const history::RunRow& run, int column) {
    switch (column) {
    case kStarted:
        return QDateTime::fromSecsSinceEpoch(run.started).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case kKind:
        switch (run.kind) {
        case history::RunKind::kWindow:
            return QStringLiteral("窗口");
        case history::RunKind::kUnattended:
            return QStringLiteral("自动运行");
        case history::RunKind::kUnknown:
            break;
        }
        // An unknown kind shows blank.
        return {};
    case kCollected:
        // A negative collected count shows blank.
        return run.collected >= 0 ? QString::number(run.collected) : QString();
    case kApplied:
        return QString::number(run.applied);
    case kOutcomes:
        return Outcomes(run);
    case kEnding:
        return EndingText(run);
    default:
        return {};
    }
}

int RunListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(runs_.size());
}

int RunListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant RunListModel::data(const QModelIndex& index, int role) const {
    // Rows past the list give no data.
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const history::RunRow& run = runs_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole) {
        return CellText(run, index.column());
    }
    // The two count columns are right-aligned; other roles and columns return nothing.
    if (role == Qt::TextAlignmentRole && (index.column() == kCollected || index.column() == kApplied)) {
        return static_cast<int>(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

QVariant RunListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount) {
        return {};
    }
    return QString::fromUtf16(kHeaders[section]);
}

// The whole list is swapped inside a reset, so views drop their rows and read them again; the
// history window's scroll-bar check also runs on this reset.
void RunListModel::SetRuns(std::vector<history::RunRow> runs) {
    beginResetModel();
    runs_ = std::move(runs);
    endResetModel();
}

} // namespace app
