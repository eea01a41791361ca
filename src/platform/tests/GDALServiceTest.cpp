#include <zomra/framework/CoreServices.h>
#include <zomra/gdal/GDALService.h>

#include <velkad/test/TestSupport.h>

#include <future>
#include <mutex>

using zomra::serviceGDAL;

namespace {

bool tryLockElsewhere()
{
    return std::async(std::launch::async, [] {
               std::recursive_mutex& m = serviceGDAL()->mutex();
               if (!m.try_lock())
                   return false;
               m.unlock();
               return true;
           })
        .get();
}

} // namespace

TEST(GdalService, OneReentrantLockForTheProcess)
{
    zomra::GDALService* service = serviceGDAL();
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(std::async(std::launch::async, [] { return serviceGDAL(); }).get(), service);
    zomra::CoreServices::resetForTesting();
    EXPECT_EQ(serviceGDAL(), service); // not replaced with the core services

    {
        std::lock_guard<std::recursive_mutex> outer(service->mutex());
        // Re-entrant on this thread, exclusive against others.
        std::lock_guard<std::recursive_mutex> inner(serviceGDAL()->mutex());
        EXPECT_FALSE(tryLockElsewhere());
    }
    EXPECT_TRUE(tryLockElsewhere());
}
