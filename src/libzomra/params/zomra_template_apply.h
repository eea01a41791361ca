#pragma once
// Applying a processing-option template to a project's options.

#include "libzomra/params/zomra_processing_options.h"

namespace zomra {

class Inputs;

// A copy of a template's options fitted to a project's inputs: the
// initial-processing options that follow from the images
// (InitialParams::setFromStrategy), and the built-in index formulas that the
// project's cameras provide added to the formula list.
ProcessingOptions specialiseTemplateOptions(const ProcessingOptions& templateOptions, const Inputs& inputs);

// Copies what a template sets into a project's options. With inputs, the
// template's options are specialised to them first; without (null), they are
// used as stored. Changes only `project`:
// - initial, dense: every option; the display-name tables stay the project's;
// - ortho: every option except meanResolution, importedDsmPath, kmlMinZoom,
//   kmlMaxZoom (and the display-name tables), which stay the project's;
// - index: the resolutions, downsampling, reflectance, shapefile and index DSM
//   switches; the formulas are merged (FormulaList::copyFromTemplate: exactly
//   the formulas the template enables end up enabled, project formulas the
//   template does not name stay, disabled); the radiometric calibrations,
//   regions, class ranges and sunlight fractions stay the project's.
void copyTemplateOptions(const ProcessingOptions& templateOptions, ProcessingOptions& project, const Inputs* inputs);

} // namespace zomra
