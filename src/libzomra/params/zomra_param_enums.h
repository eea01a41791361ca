#pragma once
// Enumerations of the parameter set that are stored in project and template
// files or reported as text, with their text conversions.

#include <zomra/model/Enums.h>
#include <zomra/text/Text.h>

#include <QString>

#include <cstdint>

namespace zomra {

// How a raster is reduced to a coarser resolution.
enum DownsamplingStrategy : std::int32_t {
    Gauss = 0,
    GaussFast = 1,
    Average = 2,
    Median = 3,
    Quantile75 = 4,
    Min = 5,
    Max = 6,
    Warp = 7,
};

// The kind of a processing-option template.
enum class TemplateType : std::uint8_t { Standard = 0, Advanced = 1 };

// The outcome of opening a project.
enum ProjectLoadResult : std::uint8_t {
    ProjectFileMissing = 0,
    ProjectFileBadFormat = 1,
    ImagePathsNotReplaced = 2,
    ProjectLoadUnexpected3 = 3,
    ProjectLoadUnexpected4 = 4,
    CamerasLoadError = 5,
    UserCancelled = 6,
    ProjectVersionTooNew = 7,
    ProjectConversionFailed = 8,
    ProjectLoaded = 9,
};

namespace text {
// Case-insensitive reading; an unknown text gives Gauss. Values above 7 read "inavlid".
template <> QString toString<DownsamplingStrategy>(const DownsamplingStrategy& v);
template <> DownsamplingStrategy fromString<DownsamplingStrategy>(const QString& s);
// Exact reading; unknown texts and values throw std::runtime_error.
template <> QString toString<TemplateType>(const TemplateType& v);
template <> TemplateType fromString<TemplateType>(const QString& s);
// One direction only: a text for reporting the outcome.
template <> QString toString<ProjectLoadResult>(const ProjectLoadResult& v);
// One direction only: "Axis-X", "Axis-Y", "Axis-Z", anything else "Invalid".
template <> QString toString<axis_t>(const axis_t& v);
} // namespace text

} // namespace zomra
