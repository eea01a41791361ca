#pragma once
// The processing options of a project or a template: the four option groups
// as one record. The options section that project files and templates share
// is written and read by the project file (libzomra/io/ProjectFile.h); each
// group writes and reads its own element.

#include "libdense/zomra_dense_params.h"
#include "libzomra/params/zomra_index_params.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_ortho_params.h"

namespace zomra {

// A plain value type: copy and assignment copy each group whole (option
// tables, index regions, classes and calibrations included). Not
// thread-safe; copies are independent.
class ProcessingOptions {
public:
    ProcessingOptions() = default;

    InitialParams initial; // step 1, element `initial`
    DenseParams dense;     // step 2, element `dense`
    OrthoParams ortho;     // step 3, element `ortho`
    IndexParams index;     // step 3 index maps, element `index`
};

// Each group equal under its own equality, tested in the order initial,
// dense, ortho, index; the first unequal group decides.
bool operator==(const ProcessingOptions& a, const ProcessingOptions& b);
bool operator!=(const ProcessingOptions& a, const ProcessingOptions& b);

} // namespace zomra
