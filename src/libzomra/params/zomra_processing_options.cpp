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

} // namespace zomra
