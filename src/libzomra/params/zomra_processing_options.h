#pragma once
// The processing options of a project or a template: the four option groups
// as one record, and the options section that project files and templates
// share.

#include "libdense/zomra_dense_params.h"
#include "libzomra/params/zomra_index_params.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_ortho_params.h"

#include <QDomElement>
#include <QXmlStreamWriter>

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

namespace io {

// Writes the four group elements, in the order initial, dense, ortho, index,
// as children of the element open on w (no wrapper element of its own).
// `advanced` is the project-file form: the expert options of `initial` and
// `ortho` are written, and the index formulas are all written that check Ok,
// enabled or not; without it (templates) only the enabled formulas are.
// An exception of a group writer (a value without a text form) passes
// through; the groups before it are then already written.
void writeProcessingOptions(QXmlStreamWriter& w, const ProcessingOptions& options, bool advanced);

// Reads the groups in the order initial, dense, ortho, index from the first
// child element of `parent` named after each. A missing group element leaves
// that group unchanged; within a group every missing key keeps its current
// value, so a partial section changes only what it names. Exceptions of the
// group readers (texts that do not convert) pass through unchanged; the
// groups and keys read before keep their new values.
void readProcessingOptions(const QDomElement& parent, ProcessingOptions& options);

} // namespace io
} // namespace zomra
