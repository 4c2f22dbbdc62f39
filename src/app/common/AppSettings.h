#pragma once

// The settings kept between runs: one INI file in the user's config folder, read and written only
// here. Every key, its range and its default stand in one table (AppSettings.cpp); the core gets
// the values as a plain struct. A value edited by hand that does not fit its key is read as the
// key's default, and the keys so read are reported.

#include <QString>
#include <QStringList>

#include <optional>

#include "collect/CollectPlan.h"
#include "collect/RunSettings.h"

namespace app {

// Ranges the dialog's spin boxes allow and the file's values must keep to.
inline constexpr double kPriceMax = 1000000.0;          // 元
inline constexpr long long kUnitsMax = 1000000;         // 份
inline constexpr long long kApplicantsMax = 1000000000; // 人
inline constexpr double kRatioMax = 1000000.0;
inline constexpr double kPauseMaxSeconds = 3600.0;

class AppSettings {
public:
    // The user's file: $XDG_CONFIG_HOME/quorvane/quorvane.ini, else ~/.config/quorvane/quorvane.ini.
    AppSettings();
    // Any file, for tests.
    explicit AppSettings(const QString& iniPath);

    QString FilePath() const { return path_; }

    // Reads the file afresh; a missing file gives the defaults.
    collect::RunSettings Load();
    // The settings (by their labels in the dialog) whose values the last Load could not use.
    QStringList BadValues() const { return bad_; }
    // The same keys as the file names them ("pacing/row_pause_min_seconds").
    QStringList BadKeys() const { return badKeys_; }

    // Writes every key; false (with Problem() set) when the file cannot be written.
    bool Save(const collect::RunSettings& settings);

    // "关闭主窗口时打开使用说明": read by Load, written by Save; on by default.
    bool OpenUsageOnClose() const { return openUsageOnClose_; }
    void SetOpenUsageOnClose(bool on) { openUsageOnClose_ = on; }
    // Why the last Load or Save could not read or write the file, empty when it could.
    QString Problem() const { return problem_; }

    // What the last collection made in the window collected; the unattended run collects the
    // same. Nothing when none was saved or what the file holds cannot be used.
    std::optional<collect::CollectPlan> LoadPlan();
    bool SavePlan(const collect::CollectPlan& plan);

    static QString DefaultPath();

private:
    QString path_;
    QStringList bad_;
    QStringList badKeys_;
    QString problem_;
    bool openUsageOnClose_ = true;
};

} // namespace app
