#pragma once

#include <zomra/PlatformExport.h>

#include <zomra/framework/Service.h>
#include <zomra/text/Text.h>

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <mutex>

namespace zomra {

// Process-wide usage counters and values, read when usage events are built.
// Every key holds one text, empty when nothing was recorded; numbers are
// stored in their QString::number form.
//
// Thread-safety: every member may be called from any thread (one mutex).
// addError in particular is called from log sinks on any thread.
class ZOMRA_PLATFORM_EXPORT UsageStatsService : public QObject, public Service {
    Q_OBJECT

public:
    // The item each key is reported as is given by text::toString(key).
    enum UsageKey : int {
        NoUsageKey = -1,
        StepTimeInitial = 0,             // "step_time_1"
        StepTimeDense = 1,               // "step_time_2"
        StepTimeOrtho = 2,               // "step_time_3"
        CalibratedImagePercentage = 3,   // "calibrated_image_percentage"
        CoveredArea = 4,                 // "covered_area"
        CalibratedImageCount = 5,        // "calibrated_image_count"
        CliArguments = 6,                // "cli_arguments"
        UiVolumeCount = 7,               // "ui_volume_count"
        UiOrthoplaneCount = 8,           // "ui_orthoplane_count"
        UiLinestripCount = 9,            // "ui_linestrip_count"
        UiSurfaceCount = 10,             // "ui_surface_count"
        UiMosaicEditorSavedCount = 11,   // "ui_mosaiceditor_saved_count"
        UiMosaicEditorExportCount = 12,  // "ui_mosaiceditor_export_count"
        UiIndexReflGenerate = 13,        // "ui_index_refl_generate"
        UiIndexIndexmapGenerate = 14,    // "ui_index_indexmap_generate"
        UiMergeZrdCount = 15,            // "ui_merge_zrd_count"
        UiReoptimizeCount = 16,          // "ui_reoptimize_count"
        UiRematchOptimizeCount = 17,     // "ui_rematch_optimize_count"
        UiGenerateContoursCount = 18,    // "ui_generate_contours_count"
        UiIndexImportedRegionsCount = 19,// "ui_index_imported_regions_count"
        UiNewsCount = 20,                // "ui_news_count"
        UiTipsCount = 21,                // "ui_tips_count"
        ProcMergeZrdCount = 22,          // "proc_merge_zrd_count"
        ErrorStep = 23,                  // "error_step"
        ErrorTotal = 24,                 // "error_total"
        UsageKeyCount = 25
    };

    explicit UsageStatsService(QObject* parent = nullptr);
    ~UsageStatsService() override;

    // The key reported under the given item name, NoUsageKey when none is.
    static UsageKey fromString(const QString& name);

    // The stored text; empty when unset or when key is not a valid key.
    QString value(UsageKey key) const;

    // Store a value as text. Invalid keys are ignored.
    void setValue(UsageKey key, const QString& text);
    void setValue(UsageKey key, int value);
    void setValue(UsageKey key, double value);
    void setValue(UsageKey key, quint64 value);

    // Adds one to the count under key; an empty (or non-numeric) value counts as 0.
    void increaseCount(UsageKey key);
    // Appends text to the value under key, separated by "\n" from what is there.
    void addError(UsageKey key, const QString& text);

    // Empties every key.
    void resetAllStats();
    // Stores the arguments under CliArguments, joined by " ".
    void setCmdLineArguments(const QStringList& arguments);

private:
    static bool valid(UsageKey key) { return key >= 0 && key < UsageKeyCount; }

    mutable std::mutex m_mutex;
    std::array<QString, UsageKeyCount> m_values;
};

// The process-wide usage-statistics service; never null (created on first use).
ZOMRA_PLATFORM_EXPORT UsageStatsService* serviceUsageStats();

} // namespace zomra

namespace zomra::text {
// The item name of a key ("ui_news_count" for UiNewsCount); empty for a value
// that is not a key.
template <>
ZOMRA_PLATFORM_EXPORT QString toString<UsageStatsService::UsageKey>(const UsageStatsService::UsageKey& key);
// The key of an item name; throws bad_cast for a name that is no key's.
template <>
ZOMRA_PLATFORM_EXPORT UsageStatsService::UsageKey fromString<UsageStatsService::UsageKey>(const QString& text);
} // namespace zomra::text
