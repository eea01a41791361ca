#pragma once

#include <zomra/PlatformExport.h>

#include <zomra/framework/NonCopyable.h>

namespace zomra {

// Keeps the machine from sleeping or going idle while at least one instance
// lives. Instances nest: the first one takes a "sleep:idle" block inhibitor
// from the login manager over the system bus and the last one releases it.
//
// Without a reachable login manager (no bus, no service, refused) nothing is
// held and one debug line is logged for the process. Construction never throws.
//
// Thread-safety: instances may be created and destroyed on any thread.
class ZOMRA_PLATFORM_EXPORT ScopedDisablePowerSave : private NonCopyable {
public:
    ScopedDisablePowerSave();
    ~ScopedDisablePowerSave();

    // Number of instances alive in the process.
    static int holderCount();
    // True while an inhibitor is held.
    static bool isInhibiting();
};

} // namespace zomra
