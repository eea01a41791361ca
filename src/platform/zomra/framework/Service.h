#pragma once

#include <zomra/PlatformExport.h>

namespace zomra {

// Common base of the process-wide services. It carries no state; it gives
// every service a virtual destructor so that owners may hold them through a
// base pointer. Services that are also QObjects derive from QObject first.
class ZOMRA_PLATFORM_EXPORT Service {
public:
    Service() = default;
    virtual ~Service();

    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;
};

} // namespace zomra
