#include <zomra/gdal/GDALService.h>

namespace zomra {

GDALService::GDALService() = default;

GDALService::~GDALService() = default;

GDALService* serviceGDAL()
{
    // Deliberately leaked: static destructors of other objects may still
    // close datasets under the lock while the process exits.
    static GDALService* const service = new GDALService();
    return service;
}

} // namespace zomra
