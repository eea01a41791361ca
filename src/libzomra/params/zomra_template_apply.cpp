#include "libzomra/params/zomra_template_apply.h"

#include "libzomra/params/zomra_inputs.h"

#include <utility>

namespace zomra {

ProcessingOptions specialiseTemplateOptions(const ProcessingOptions& templateOptions, const Inputs& inputs)
{
    ProcessingOptions specialised = templateOptions;
    specialised.initial.setFromStrategy(inputs);
    // The first image's subject distance, when its metadata has one, is the
    // target camera distance.
    if (!inputs.images.empty() && inputs.image(0).exif.distance > 0.0)
        specialised.initial.targetCameraDist = inputs.image(0).exif.distance;
    specialised.index.formulas.addInternalFormulas(inputs);
    return specialised;
}

namespace {

// Each group is assigned whole from the template and then gets back what the
// project keeps, so that an option added to a group later is copied by
// default rather than silently left behind.

void copyInitial(const InitialParams& from, InitialParams& to)
{
    auto matchNames = std::move(to.matchStrategyNames);
    auto rematchNames = std::move(to.rematchStrategyNames);
    auto scaleNames = std::move(to.keypointsImageScaleNames);
    to = from;
    to.matchStrategyNames = std::move(matchNames);
    to.rematchStrategyNames = std::move(rematchNames);
    to.keypointsImageScaleNames = std::move(scaleNames);
}

void copyDense(const DenseParams& from, DenseParams& to)
{
    auto downscaleNames = std::move(to.pclImageDownscaleFactorNames);
    auto densityNames = std::move(to.pclDensityNames);
    auto minMatchesNames = std::move(to.pclMinNoMatchesNames);
    auto windowNames = std::move(to.pclWindowSizeNames);
    auto resolutionNames = std::move(to.meshResolutionNames);
    auto textureNames = std::move(to.meshTextureSizeNames);
    auto criteriaNames = std::move(to.meshDecimationCriteriaNames);
    auto strategyNames = std::move(to.meshDecimationStrategyNames);
    to = from;
    to.pclImageDownscaleFactorNames = std::move(downscaleNames);
    to.pclDensityNames = std::move(densityNames);
    to.pclMinNoMatchesNames = std::move(minMatchesNames);
    to.pclWindowSizeNames = std::move(windowNames);
    to.meshResolutionNames = std::move(resolutionNames);
    to.meshTextureSizeNames = std::move(textureNames);
    to.meshDecimationCriteriaNames = std::move(criteriaNames);
    to.meshDecimationStrategyNames = std::move(strategyNames);
}

void copyOrtho(const OrthoParams& from, OrthoParams& to)
{
    const OrthoResolution meanResolution = to.meanResolution;
    QString importedDsmPath = std::move(to.importedDsmPath);
    const std::int32_t kmlMinZoom = to.kmlMinZoom;
    const std::int32_t kmlMaxZoom = to.kmlMaxZoom;
    auto methodNames = std::move(to.dsmMethodNames);
    auto smoothingNames = std::move(to.dsmFilterSmoothingTypeNames);
    to = from;
    to.meanResolution = meanResolution;
    to.importedDsmPath = std::move(importedDsmPath);
    to.kmlMinZoom = kmlMinZoom;
    to.kmlMaxZoom = kmlMaxZoom;
    to.dsmMethodNames = std::move(methodNames);
    to.dsmFilterSmoothingTypeNames = std::move(smoothingNames);
}

void copyIndex(const IndexParams& from, IndexParams& to)
{
    zomrf::FormulaList formulas = std::move(to.formulas);
    auto calibrations = std::move(to.radiometricCalibrations);
    auto regions = std::move(to.regions);
    auto rangeInfos = std::move(to.rangeInfos);
    auto sunlight = std::move(to.directSunlightFractions);
    to = from;
    formulas.copyFromTemplate(from.formulas);
    to.formulas = std::move(formulas);
    to.radiometricCalibrations = std::move(calibrations);
    to.regions = std::move(regions);
    to.rangeInfos = std::move(rangeInfos);
    to.directSunlightFractions = std::move(sunlight);
}

void copyGroups(const ProcessingOptions& from, ProcessingOptions& to)
{
    copyInitial(from.initial, to.initial);
    copyDense(from.dense, to.dense);
    copyOrtho(from.ortho, to.ortho);
    copyIndex(from.index, to.index);
}

} // namespace

void copyTemplateOptions(const ProcessingOptions& templateOptions, ProcessingOptions& project, const Inputs* inputs)
{
    if (inputs) {
        copyGroups(specialiseTemplateOptions(templateOptions, *inputs), project);
        return;
    }
    copyGroups(templateOptions, project);
}

} // namespace zomra
