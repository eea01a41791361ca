#include "zomra/framework/Service.h"

namespace zomra {

// Defined here so the vtable and type information live in the shared library.
Service::~Service() = default;

} // namespace zomra
