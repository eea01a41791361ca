#include "libzomra/params/zomra_processing_options.h"

namespace zomra {

bool operator==(const ProcessingOptions& a, const ProcessingOptions& b)
{
    return a.initial == b.initial && a.dense == b.dense && a.ortho == b.ortho && a.index == b.index;
}

bool operator!=(const ProcessingOptions& a, const ProcessingOptions& b)
{
    return !(a == b);
}

namespace io {

void writeProcessingOptions(QXmlStreamWriter& w, const ProcessingOptions& options, bool advanced)
{
    options.initial.save(w, advanced);
    options.dense.save(w);
    options.ortho.save(w, advanced);
    // The index writer takes "only enabled formulas": the project file keeps
    // disabled formulas too, a template carries only the ones it turns on.
    options.index.save(w, !advanced);
}

void readProcessingOptions(const QDomElement& parent, ProcessingOptions& options)
{
    options.initial.load(parent);
    options.dense.load(parent);
    options.ortho.load(parent);
    options.index.load(parent);
}

} // namespace io
} // namespace zomra
