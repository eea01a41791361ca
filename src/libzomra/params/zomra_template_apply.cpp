#include "libzomra/params/zomra_template_apply.h"

#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_option_fields.h"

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

// Each group is assigned whole from the template, and its field table gives
// back what the project keeps (display-name tables, the measured mean
// resolution and radiometric calibrations, the formula merge), so that an
// option added to a group later is copied by default rather than silently
// left behind. What the project keeps beyond its stored options follows
// beside each table.

void copyOrtho(const OrthoParams& from, OrthoParams& to)
{
    OrthoParams project = OrthoParams::fields().applyTemplate(from, to);
    // Not stored options of the project's own outputs.
    to.importedDsmPath = std::move(project.importedDsmPath);
    to.kmlMinZoom = project.kmlMinZoom;
    to.kmlMaxZoom = project.kmlMaxZoom;
}

void copyIndex(const IndexParams& from, IndexParams& to)
{
    IndexParams project = IndexParams::fields().applyTemplate(from, to);
    // The project's own data: its regions and class ranges (stored with the
    // inputs) and the sunlight fractions of its images.
    to.regions = std::move(project.regions);
    to.rangeInfos = std::move(project.rangeInfos);
    to.directSunlightFractions = std::move(project.directSunlightFractions);
}

void copyGroups(const ProcessingOptions& from, ProcessingOptions& to)
{
    InitialParams::fields().applyTemplate(from.initial, to.initial);
    DenseParams::fields().applyTemplate(from.dense, to.dense);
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
