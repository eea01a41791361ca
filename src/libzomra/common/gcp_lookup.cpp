#include "libzomra/common/gcp_lookup.h"

namespace zomra {

bool hasGCP(const gcps_t& gcps, const QString& label)
{
    if (label.isEmpty())
        return false;
    for (const auto& entry : gcps)
        if (entry.second.label == label)
            return true;
    return false;
}

} // namespace zomra
