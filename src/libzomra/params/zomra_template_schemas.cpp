#include "libzomra/params/zomra_template_schemas.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE declares the registration function in the enclosing
// namespace, so it must be used outside namespace zomra.
static void registerSchemaResources()
{
    Q_INIT_RESOURCE(xsd);
}

namespace zomra {

void initParamsResources()
{
    static std::once_flag once;
    std::call_once(once, registerSchemaResources);
}

} // namespace zomra
