#pragma once
// The record behind a Param, for the files that implement Param's members
// (the parameter set itself, the project-file reader and writer, the checks
// after loading). Nothing else includes it.

#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_processing_options.h"

#include <zomra/geo/CoordSystem.h>
#include <zomra/model/UserObject.h>

namespace zomra {

// Who the project is.
struct ProjectData {
    // The project file's name without directory and extension.
    QString name;
    // The directory holding the project file, without a trailing "/".
    QString workspace;
    // The software version that wrote the project file.
    QString projectVersion;
    // An option template to apply once after loading; empty for none.
    QString templateToLoad;
    // Set by the first successful validation of the inputs.
    bool inputsValidated = false;
    // The stored processing area is in WGS84 latitude and longitude and still
    // has to be converted to the output coordinate system.
    bool needsRoiConvertion = false;
};

struct Param::Pimpl {
    explicit Pimpl(const QString& name = QString(), const QString& workspace = QString(),
                   const Inputs& inputs = Inputs());

    ProjectData project;
    ProcessingOptions options;
    Inputs inputs;
    std::shared_ptr<RegionOfInterest> roi;
    geo::SystemDef outCSDef;
};

} // namespace zomra
