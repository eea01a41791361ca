#include "libzomra/params/zomra_param_enums.h"

#include <array>
#include <stdexcept>

namespace zomra::text {

namespace {
// Reading order of the downsampling names (not the value order).
const std::array<std::pair<const char*, DownsamplingStrategy>, 8> kDownsamplingReadOrder{{
    {"Gauss", Gauss},
    {"GaussFast", GaussFast},
    {"Median", Median},
    {"75%Quantile", Quantile75},
    {"Average", Average},
    {"Min", Min},
    {"Max", Max},
    {"Warp", Warp},
}};
} // namespace

template <>
QString toString<DownsamplingStrategy>(const DownsamplingStrategy& v)
{
    static const char* const names[] = {"Gauss", "GaussFast", "Average", "Median",
                                        "75%Quantile", "Min", "Max", "Warp"};
    const auto i = static_cast<std::int32_t>(v);
    if (i < 0 || i > 7)
        return QStringLiteral("inavlid");
    return QString::fromLatin1(names[i]);
}

template <>
DownsamplingStrategy fromString<DownsamplingStrategy>(const QString& s)
{
    for (const auto& [name, value] : kDownsamplingReadOrder)
        if (s.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return value;
    return Gauss;
}

template <>
QString toString<TemplateType>(const TemplateType& v)
{
    switch (v) {
    case TemplateType::Standard: return QStringLiteral("standard");
    case TemplateType::Advanced: return QStringLiteral("advanced");
    }
    throw std::runtime_error("error converting invalid TemplateType to string: " +
                             std::to_string(static_cast<int>(v)));
}

template <>
TemplateType fromString<TemplateType>(const QString& s)
{
    if (s == QLatin1String("standard"))
        return TemplateType::Standard;
    if (s == QLatin1String("advanced"))
        return TemplateType::Advanced;
    throw std::runtime_error("error trying to obtain TemplateType from string: " + s.toStdString());
}

template <>
QString toString<ProjectLoadResult>(const ProjectLoadResult& v)
{
    switch (static_cast<int>(v)) {
    case 0: return QStringLiteral("The project file doesn't exist");
    case 1: return QStringLiteral("The project file doesn't have the proper format");
    case 2: return QStringLiteral("Image file paths are wrong. They could not be replaced correctly");
    case 5: return QStringLiteral("There were an error loading the project cameras");
    case 6: return QStringLiteral("The user has cancelled the loading process");
    case 7: return QStringLiteral("The project version is bigger than the software version");
    case 8: return QStringLiteral("The project file could not be converted to the last format");
    case 9: return QStringLiteral("The project file was loaded successfully");
    default: return QStringLiteral("Non expected return value");
    }
}

template <>
QString toString<axis_t>(const axis_t& v)
{
    switch (static_cast<int>(v)) {
    case AXIS_X: return QStringLiteral("Axis-X");
    case AXIS_Y: return QStringLiteral("Axis-Y");
    case AXIS_Z: return QStringLiteral("Axis-Z");
    default: return QStringLiteral("Invalid");
    }
}

} // namespace zomra::text
