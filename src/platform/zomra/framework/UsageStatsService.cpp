#include "zomra/framework/UsageStatsService.h"

namespace zomra {

namespace {

// Item names, index = key. The three step times are told apart by their step
// number so that every name maps back to exactly one key.
const char* const kKeyNames[UsageStatsService::UsageKeyCount] = {
    "step_time_1",
    "step_time_2",
    "step_time_3",
    "calibrated_image_percentage",
    "covered_area",
    "calibrated_image_count",
    "cli_arguments",
    "ui_volume_count",
    "ui_orthoplane_count",
    "ui_linestrip_count",
    "ui_surface_count",
    "ui_mosaiceditor_saved_count",
    "ui_mosaiceditor_export_count",
    "ui_index_refl_generate",
    "ui_index_indexmap_generate",
    "ui_merge_zrd_count",
    "ui_reoptimize_count",
    "ui_rematch_optimize_count",
    "ui_generate_contours_count",
    "ui_index_imported_regions_count",
    "ui_news_count",
    "ui_tips_count",
    "proc_merge_zrd_count",
    "error_step",
    "error_total",
};

} // namespace

UsageStatsService::UsageStatsService(QObject* parent) : QObject(parent) {}

UsageStatsService::~UsageStatsService() = default;

UsageStatsService::UsageKey UsageStatsService::fromString(const QString& name)
{
    for (int k = 0; k < UsageKeyCount; ++k) {
        if (name == QLatin1String(kKeyNames[k]))
            return static_cast<UsageKey>(k);
    }
    return NoUsageKey;
}

QString UsageStatsService::value(UsageKey key) const
{
    if (!valid(key))
        return QString();
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values[static_cast<size_t>(key)];
}

void UsageStatsService::setValue(UsageKey key, const QString& text)
{
    if (!valid(key))
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values[static_cast<size_t>(key)] = text;
}

void UsageStatsService::setValue(UsageKey key, int value) { setValue(key, QString::number(value)); }

void UsageStatsService::setValue(UsageKey key, double value) { setValue(key, QString::number(value)); }

void UsageStatsService::setValue(UsageKey key, quint64 value) { setValue(key, QString::number(value)); }

void UsageStatsService::increaseCount(UsageKey key)
{
    if (!valid(key))
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    QString& v = m_values[static_cast<size_t>(key)];
    bool ok = false;
    const qlonglong count = v.toLongLong(&ok);
    v = QString::number(ok ? count + 1 : 1);
}

void UsageStatsService::addError(UsageKey key, const QString& text)
{
    if (!valid(key))
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    QString& v = m_values[static_cast<size_t>(key)];
    if (v.isEmpty())
        v = text;
    else
        v += QLatin1Char('\n') + text;
}

void UsageStatsService::resetAllStats()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (QString& v : m_values)
        v.clear();
}

void UsageStatsService::setCmdLineArguments(const QStringList& arguments)
{
    setValue(CliArguments, arguments.join(QLatin1Char(' ')));
}

} // namespace zomra

namespace zomra::text {

template <>
QString toString<UsageStatsService::UsageKey>(const UsageStatsService::UsageKey& key)
{
    if (key < 0 || key >= UsageStatsService::UsageKeyCount)
        return QString();
    return QString::fromLatin1(kKeyNames[key]);
}

template <>
UsageStatsService::UsageKey fromString<UsageStatsService::UsageKey>(const QString& text)
{
    const UsageStatsService::UsageKey key = UsageStatsService::fromString(text.trimmed());
    if (key == UsageStatsService::NoUsageKey)
        throw bad_cast(QStringLiteral("zomra::UsageStatsService::UsageKey"), text);
    return key;
}

} // namespace zomra::text
