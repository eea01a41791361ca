#include <zomra/cuda/Cuda.h>
#include <zomra/framework/ProcessingResources.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

using Configure = void (*)(int, int);
using Resets = int (*)();

// Opens the stand-in driver ourselves (the loader shares one instance with
// the GPU queries) to set what it reports.
class FakeDriver
{
public:
    FakeDriver() : m_handle(dlopen(VELKAD_FAKE_CUDA_DRIVER, RTLD_NOW | RTLD_LOCAL)) {}
    ~FakeDriver()
    {
        zomra::cuda::reloadDriver(QStringLiteral("libvelkad-no-such-driver.so"));
        if (m_handle)
            dlclose(m_handle);
    }
    bool ok() const { return m_handle != nullptr; }
    void configure(int devices, int initResult)
    {
        reinterpret_cast<Configure>(dlsym(m_handle, "fake_configure"))(devices, initResult);
    }
    int resets() { return reinterpret_cast<Resets>(dlsym(m_handle, "fake_resets"))(); }

private:
    void* m_handle;
};

TEST(Cuda, NoDriverMeansNoFeature)
{
    EXPECT_FALSE(zomra::cuda::reloadDriver(QStringLiteral("libvelkad-no-such-driver.so")));
    EXPECT_EQ(zomra::cuda::deviceCount(), 0);
    EXPECT_FALSE(zomra::cuda::gpusAvailableForProcessing());
    EXPECT_FALSE(zomra::cuda::cudaResetAllDevices());
}

TEST(Cuda, DriverDevicesAndFlags)
{
    FakeDriver fake;
    ASSERT_TRUE(fake.ok()) << dlerror();
    const QString path = QStringLiteral(VELKAD_FAKE_CUDA_DRIVER);

    struct Case {
        int devices;
        int initResult;
        bool available;
    };
    for (const Case c : {Case{0, 0, false}, Case{2, 0, true}, Case{2, 100, false}}) {
        fake.configure(c.devices, c.initResult);
        EXPECT_EQ(zomra::cuda::reloadDriver(path), c.available) << c.devices << " " << c.initResult;
        EXPECT_EQ(zomra::cuda::deviceCount(), c.available ? c.devices : 0);
    }

    fake.configure(2, 0);
    ASSERT_TRUE(zomra::cuda::reloadDriver(path));
    const quint64 before = zomra::getProcessingResources()->gpuFlags();
    zomra::cuda::setGPUFlags(0);
    EXPECT_FALSE(zomra::cuda::gpusAvailableForProcessing());
    zomra::cuda::setGPUFlags(0x4); // only a device the driver does not have
    EXPECT_FALSE(zomra::cuda::gpusAvailableForProcessing());
    zomra::cuda::setGPUFlags(0x2);
    EXPECT_TRUE(zomra::cuda::gpusAvailableForProcessing());
    zomra::cuda::setGPUFlags(before);

    EXPECT_TRUE(zomra::cuda::cudaResetAllDevices());
    EXPECT_EQ(fake.resets(), 2);
}

} // namespace
