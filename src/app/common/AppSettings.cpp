/*
 * Maps the settings file onto collect::RunSettings and onto the last collection plan. Load reads
 * each key of the kKeys table as text. A value that fails Fits is replaced by the table's default,
 * and its label and name are recorded. Then both members of any ordered pair whose low end exceeds
 * its high end are reset, and only after that are the checked strings converted into the struct.
 * Save writes every key back from the struct, and LoadPlan and SavePlan handle the plan/ keys,
 * which lie outside the table. Each public call clears problem_ first. Load, Save and SavePlan
 * then store the file's status there as text, while LoadPlan only clears it.
 */
#include "app/common/AppSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <QStandardPaths>
#include <cmath>

#include "app/common/GbkQt.h"
#include "collect/CategoryTable.h"
#include "collect/TickRules.h"

namespace app {

namespace {

// Decides how Fits checks a value; in the Optional kinds an empty string means that rule is off.
enum class Kind {
    Flag,          // "true" or "false"
    Whole,         // an integer within the range
    Decimal,       // a number within the range
    OptionalWhole, // empty (rule off) or Whole
    OptionalDecimal,
    Words, // any text
};

// One row of the table. min and max are checked only for the numeric kinds, and label is the text
// that BadValues reports.
struct Key {
    const char* name;
    Kind kind;
    double min;
    double max;
    const char* fallback; // the default, as the file would hold it
    const char16_t* label;
};

// Every key of the file, its range, its default and its label in the dialog. The defaults keep the
// program's behaviour without settings: no rule, no pause, no guard, the usage page on closing.
constexpr Key kKeys[] = {
    {"rules/price_from", Kind::OptionalDecimal, 0, kPriceMax, "", u"价格不低于"},
    {"rules/price_to", Kind::OptionalDecimal, 0, kPriceMax, "", u"价格不高于"},
    {"rules/units_from", Kind::OptionalWhole, 0, kUnitsMax, "", u"份数不少于"},
    {"rules/units_to", Kind::OptionalWhole, 0, kUnitsMax, "", u"份数不多于"},
    {"rules/applicants_at_most", Kind::OptionalWhole, 0, kApplicantsMax, "", u"申请人数不多于"},
    {"rules/units_per_applicant_at_least", Kind::OptionalDecimal, 0, kRatioMax, "", u"份数÷人数不低于"},
    {"rules/title_any_of", Kind::Words, 0, 0, "", u"标题含以下任一词"},
    {"rules/title_none_of", Kind::Words, 0, 0, "", u"标题不含以下的词"},
    {"rules/skip_applied_before", Kind::Flag, 0, 0, "false", u"跳过曾经申请成功或重复申请的商品"},
    {"rules/first_row_per_item", Kind::Flag, 0, 0, "false", u"同一商品出现多次时只勾选第一行"},
    {"rules/apply_after_collect", Kind::Flag, 0, 0, "false", u"每次采集结束后自动按条件勾选"},
    {"pacing/row_pause_min_seconds", Kind::Decimal, 0, kPauseMaxSeconds, "0", u"两件勾选的商品之间暂停（最短）"},
    {"pacing/row_pause_max_seconds", Kind::Decimal, 0, kPauseMaxSeconds, "0", u"两件勾选的商品之间暂停（最长）"},
    {"pacing/page_pause_seconds", Kind::Decimal, 0, kPauseMaxSeconds, "0", u"采集的两页之间暂停"},
    {"guard/enabled", Kind::Flag, 0, 0, "false", u"无答复保护"},
    {"guard/unclear_rows_in_a_row", Kind::Whole, collect::kGuardMin, collect::kGuardMax, "5", u"无答复保护的件数"},
    {"odds/in_auto_run", Kind::Flag, 0, 0, "false", u"自动运行时按中奖机会勾选"},
    {"odds/default_limit", Kind::Whole, collect::kOddsLimitMin, collect::kOddsLimitMax, "50",
     u"每天申请上限（无记录时）"},
    {"window/open_usage_on_close", Kind::Flag, 0, 0, "true", u"关闭主窗口时打开使用说明"},
};

// Pairs whose first value may not exceed the second.
constexpr const char* kOrderedPairs[][2] = {
    {"rules/price_from", "rules/price_to"},
    {"rules/units_from", "rules/units_to"},
    {"pacing/row_pause_min_seconds", "pacing/row_pause_max_seconds"},
};

// A linear search that compares names as Latin-1. Load uses it to reach the defaults of the
// ordered pairs, and Save uses it so that a name missing from kKeys aborts the program instead of
// being written.
const Key& KeyNamed(const char* name) {
    for (const Key& key : kKeys) {
        if (QLatin1String(key.name) == QLatin1String(name)) {
            return key;
        }
    }
    std::abort(); // a name missing from the table is a programming error
}

// Flags must be exactly "true" or "false". Numbers must parse completely, be finite and lie within
// [min, max]. For example, "12.5" fits price_from but fails units_from, because toLongLong rejects
// it.
bool Fits(const Key& key, const QString& value) {
    bool ok = false;
    switch (key.kind) {
    case Kind::Words:
        return true;
    case Kind::Flag:
        return value == QLatin1String("true") || value == QLatin1String("false");
    case Kind::OptionalWhole:
    case Kind::OptionalDecimal:
        if (value.isEmpty()) {
            return true;
        }
        break;
    case Kind::Whole:
    case Kind::Decimal:
        break;
    }
    const bool whole = key.kind == Kind::Whole || key.kind == Kind::OptionalWhole;
    // Whole numbers are parsed as integers and then compared against the double bounds of the
    // table.
    const double number = whole ? static_cast<double>(value.toLongLong(&ok)) : value.toDouble(&ok);
    return ok && std::isfinite(number) && number >= key.min && number <= key.max;
}

QString Text(const QVariant& value) {
    // A hand-written value with a comma reads as a list; the words rule takes commas.
    if (value.userType() == QMetaType::QStringList) {
        return value.toStringList().join(QLatin1Char(','));
    }
    // Trimming means spaces around a hand-edited value do not make it fail Fits.
    return value.toString().trimmed();
}

using Values = QHash<QString, QString>;

// Called only on values that passed Fits or on defaults, so the only case that yields no value is
// an empty string (rule off).
std::optional<double> OptionalNumber(const Values& values, const char* name) {
    const QString v = values.value(QLatin1String(name));
    if (v.isEmpty()) {
        return std::nullopt;
    }
    return v.toDouble();
}

std::optional<long long> OptionalWhole(const Values& values, const char* name) {
    const QString v = values.value(QLatin1String(name));
    if (v.isEmpty()) {
        return std::nullopt;
    }
    return v.toLongLong();
}

// Converts seconds to milliseconds, rounded to the nearest: 1.5 s gives 1500 and 0.0004 s gives 0.
// The largest allowed pause, 3600 s, gives 3,600,000, which fits an int.
int Millis(const Values& values, const char* name) {
    return static_cast<int>(std::lround(values.value(QLatin1String(name)).toDouble() * 1000.0));
}

// Uses up to 15 significant digits in the shorter of fixed and exponent form, so 2.5 is written
// "2.5" and 1000000 is written "1000000".
QString Number(double value) {
    return QString::number(value, 'g', 15);
}

// An unset optional becomes the empty string that OptionalNumber and OptionalWhole read back as no
// rule. Whole values pass through double, which holds every whole number up to kApplicantsMax
// exactly.
template <class T> QString Optional(const std::optional<T>& value) {
    return value ? Number(static_cast<double>(*value)) : QString();
}

QString Flag(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Words are converted from GBK and joined by single spaces; ParseWords hands the text back to
// collect::SplitWords after converting it to GBK again.
QString Words(const std::vector<std::string>& words) {
    QStringList out;
    for (const std::string& w : words) {
        out << FromGbk(w);
    }
    return out.join(QLatin1Char(' '));
}

std::vector<std::string> ParseWords(const QString& typed) {
    return collect::SplitWords(ToGbk(typed));
}

// The inverse of Millis: 1500 ms is written as "1.5".
QString Seconds(int millis) {
    return Number(millis / 1000.0);
}

// NoError gives an empty text, which both Save's result and Problem() treat as success.
QString StatusText(QSettings::Status status, const QString& path) {
    switch (status) {
    case QSettings::NoError:
        return {};
    case QSettings::AccessError:
        return QStringLiteral("无法读写设置文件 %1").arg(path);
    case QSettings::FormatError:
        return QStringLiteral("设置文件 %1 的格式有误，已按默认值读取").arg(path);
    }
    return {};
}

} // namespace

AppSettings::AppSettings() : AppSettings(DefaultPath()) {}

AppSettings::AppSettings(const QString& iniPath) : path_(iniPath) {}

QString AppSettings::DefaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/quorvane/quorvane.ini");
}

collect::RunSettings AppSettings::Load() {
    bad_.clear();
    badKeys_.clear();
    problem_.clear();
    QSettings file(path_, QSettings::IniFormat);
    Values values;
    for (const Key& key : kKeys) {
        const QString name = QLatin1String(key.name);
        const QString fallback = QLatin1String(key.fallback);
        // A missing key takes its default without being reported, so a missing file yields all the
        // defaults and an empty BadValues.
        if (!file.contains(name)) {
            values.insert(name, fallback);
            continue;
        }
        const QString value = Text(file.value(name));
        if (Fits(key, value)) {
            values.insert(name, value);
        } else {
            values.insert(name, fallback);
            bad_ << QString::fromUtf16(key.label);
            badKeys_ << name;
        }
    }
    // Runs after every value has passed Fits, so each side is either a number or empty. An empty
    // side turns that rule off and never conflicts. For example, price_from 50 with price_to 20
    // resets both to empty and reports both labels.
    for (const auto& pair : kOrderedPairs) {
        const QString low = values.value(QLatin1String(pair[0]));
        const QString high = values.value(QLatin1String(pair[1]));
        if (!low.isEmpty() && !high.isEmpty() && low.toDouble() > high.toDouble()) {
            for (const char* name : pair) {
                const Key& key = KeyNamed(name);
                values.insert(QLatin1String(name), QLatin1String(key.fallback));
                bad_ << QString::fromUtf16(key.label);
                badKeys_ << QLatin1String(name);
            }
        }
    }
    // Read once every value has been read, so it covers the whole parse, including a format error
    // in the file.
    problem_ = StatusText(file.status(), path_);

    // From here every value is either checked text or a table default, so the conversions below
    // need no error checks.
    collect::RunSettings s;
    s.rules.priceFrom = OptionalNumber(values, "rules/price_from");
    s.rules.priceTo = OptionalNumber(values, "rules/price_to");
    s.rules.unitsFrom = OptionalWhole(values, "rules/units_from");
    s.rules.unitsTo = OptionalWhole(values, "rules/units_to");
    s.rules.applicantsAtMost = OptionalWhole(values, "rules/applicants_at_most");
    s.rules.unitsPerApplicantAtLeast = OptionalNumber(values, "rules/units_per_applicant_at_least");
    s.rules.titleAnyOf = ParseWords(values.value(QStringLiteral("rules/title_any_of")));
    s.rules.titleNoneOf = ParseWords(values.value(QStringLiteral("rules/title_none_of")));
    s.rules.skipAppliedBefore = values.value(QStringLiteral("rules/skip_applied_before")) == QLatin1String("true");
    s.rules.firstRowPerItem = values.value(QStringLiteral("rules/first_row_per_item")) == QLatin1String("true");
    s.applyRulesAfterCollect = values.value(QStringLiteral("rules/apply_after_collect")) == QLatin1String("true");
    s.pacing.rowPauseMinMs = Millis(values, "pacing/row_pause_min_seconds");
    s.pacing.rowPauseMaxMs = Millis(values, "pacing/row_pause_max_seconds");
    s.pacing.pagePauseMs = Millis(values, "pacing/page_pause_seconds");
    s.guard.enabled = values.value(QStringLiteral("guard/enabled")) == QLatin1String("true");
    s.guard.unclearRowsInARow = values.value(QStringLiteral("guard/unclear_rows_in_a_row")).toInt();
    s.odds.inAutoRun = values.value(QStringLiteral("odds/in_auto_run")) == QLatin1String("true");
    s.odds.defaultLimit = values.value(QStringLiteral("odds/default_limit")).toInt();
    openUsageOnClose_ = values.value(QStringLiteral("window/open_usage_on_close")) == QLatin1String("true");
    return s;
}

bool AppSettings::Save(const collect::RunSettings& s) {
    problem_.clear();
    const QFileInfo info(path_);
    // The folder is made first; when it cannot be made, an access error is reported and nothing is
    // written.
    if (!QDir().mkpath(info.absolutePath())) {
        problem_ = StatusText(QSettings::AccessError, path_);
        return false;
    }
    QSettings file(path_, QSettings::IniFormat);
    // Uses the inverse conversions of Load, so each value is stored as text that Load's
    // conversions read back.
    const std::pair<const char*, QString> values[] = {
        {"rules/price_from", Optional(s.rules.priceFrom)},
        {"rules/price_to", Optional(s.rules.priceTo)},
        {"rules/units_from", Optional(s.rules.unitsFrom)},
        {"rules/units_to", Optional(s.rules.unitsTo)},
        {"rules/applicants_at_most", Optional(s.rules.applicantsAtMost)},
        {"rules/units_per_applicant_at_least", Optional(s.rules.unitsPerApplicantAtLeast)},
        {"rules/title_any_of", Words(s.rules.titleAnyOf)},
        {"rules/title_none_of", Words(s.rules.titleNoneOf)},
        {"rules/skip_applied_before", Flag(s.rules.skipAppliedBefore)},
        {"rules/first_row_per_item", Flag(s.rules.firstRowPerItem)},
        {"rules/apply_after_collect", Flag(s.applyRulesAfterCollect)},
        {"pacing/row_pause_min_seconds", Seconds(s.pacing.rowPauseMinMs)},
        {"pacing/row_pause_max_seconds", Seconds(s.pacing.rowPauseMaxMs)},
        {"pacing/page_pause_seconds", Seconds(s.pacing.pagePauseMs)},
        {"guard/enabled", Flag(s.guard.enabled)},
        {"guard/unclear_rows_in_a_row", QString::number(s.guard.unclearRowsInARow)},
        {"odds/in_auto_run", Flag(s.odds.inAutoRun)},
        {"odds/default_limit", QString::number(s.odds.defaultLimit)},
        {"window/open_usage_on_close", Flag(openUsageOnClose_)},
    };
    static_assert(sizeof(values) / sizeof(values[0]) == std::size(kKeys), "every key is written");
    for (const auto& [name, value] : values) {
        KeyNamed(name); // only keys of the table are written
        file.setValue(QLatin1String(name), value);
    }
    // Forces the write now, so the status read next tells whether it succeeded.
    file.sync();
    problem_ = StatusText(file.status(), path_);
    return problem_.isEmpty();
}

namespace {

// These keys are kept out of kKeys, so Load and Save never read or write them, and the
// static_assert counts only the settings.
constexpr char kPlanCategories[] = "plan/categories";
constexpr char kPlanByKeyword[] = "plan/by_keyword";
constexpr char kPlanKeyword[] = "plan/keyword";
constexpr char kPlanPages[] = "plan/pages";
// Longer than any keyword the platform takes; a longer one was not typed into the window.
constexpr int kPlanKeywordMax = 200;

} // namespace

// Any unusable part discards the whole plan rather than just that part. A missing pages key means
// no plan was saved.
std::optional<collect::CollectPlan> AppSettings::LoadPlan() {
    problem_.clear();
    QSettings file(path_, QSettings::IniFormat);
    if (!file.contains(QLatin1String(kPlanPages))) {
        return std::nullopt;
    }
    collect::CollectPlan plan;
    bool ok = false;
    // Read as text before toInt, so "12" is accepted while "abc" or "0" outside the page range
    // returns no plan.
    plan.pages = file.value(QLatin1String(kPlanPages)).toString().toInt(&ok);
    if (!ok || plan.pages < collect::kPlanPagesMin || plan.pages > collect::kPlanPagesMax) {
        return std::nullopt;
    }
    const QString byKeyword = Text(file.value(QLatin1String(kPlanByKeyword)));
    if (byKeyword != QLatin1String("true") && byKeyword != QLatin1String("false")) {
        return std::nullopt;
    }
    plan.byKeyword = byKeyword == QLatin1String("true");
    const QString keyword = file.value(QLatin1String(kPlanKeyword)).toString();
    if (keyword.size() > kPlanKeywordMax) {
        return std::nullopt;
    }
    plan.keyword = ToGbk(keyword);
    // Read through Text, so a list that QSettings returns as a string list is joined back with
    // commas. For example, "3, 7" gives {3, 7}, and the empty piece in "3,,7" is skipped.
    // Duplicates are kept, but a list with more entries than there are categories is refused
    // before any number is parsed.
    const QStringList numbers =
        Text(file.value(QLatin1String(kPlanCategories))).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (numbers.size() > collect::kCategoryCount) {
        return std::nullopt;
    }
    for (const QString& number : numbers) {
        const int n = number.trimmed().toInt(&ok);
        if (!ok || n < 1 || n > collect::kCategoryCount) {
            return std::nullopt;
        }
        plan.categories.push_back(n);
    }
    return plan;
}

// Uses the same folder check as Save. The categories are joined into one comma-separated value,
// which LoadPlan splits again.
bool AppSettings::SavePlan(const collect::CollectPlan& plan) {
    problem_.clear();
    const QFileInfo info(path_);
    if (!QDir().mkpath(info.absolutePath())) {
        problem_ = StatusText(QSettings::AccessError, path_);
        return false;
    }
    QStringList numbers;
    for (const int n : plan.categories) {
        numbers << QString::number(n);
    }
    QSettings file(path_, QSettings::IniFormat);
    file.setValue(QLatin1String(kPlanCategories), numbers.join(QLatin1Char(',')));
    file.setValue(QLatin1String(kPlanByKeyword), Flag(plan.byKeyword));
    file.setValue(QLatin1String(kPlanKeyword), FromGbk(plan.keyword));
    file.setValue(QLatin1String(kPlanPages), QString::number(plan.pages));
    file.sync();
    problem_ = StatusText(file.status(), path_);
    return problem_.isEmpty();
}

} // namespace app
