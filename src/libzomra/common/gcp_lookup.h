#pragma once
// Lookups of ground control points by label.

#include <zomra/model/Gcp.h>

#include <QString>

namespace zomra {

// Whether some point of `gcps` has exactly this label (case-sensitive);
// always false for an empty label. Reads only; never throws.
bool hasGCP(const gcps_t& gcps, const QString& label);

} // namespace zomra
