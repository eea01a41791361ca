#include "zomra/cuda/Cuda.h"

#include "zomra/framework/ProcessingResources.h"
#include "zomra/log/Log.h"

#include <dlfcn.h>

#include <mutex>

namespace zomra {
namespace cuda {
namespace {

// The few driver entry points we call; CUresult is an int-sized enum and
// CUdevice an int in the driver's ABI, 0 meaning success.
using CuInit = int (*)(unsigned int);
using CuDeviceGetCount = int (*)(int*);
using CuDeviceGet = int (*)(int*, int);
using CuDevicePrimaryCtxReset = int (*)(int);

constexpr const char* kDefaultDriver = "libcuda.so.1";

struct Driver {
    void* handle = nullptr;
    CuDeviceGet deviceGet = nullptr;
    CuDevicePrimaryCtxReset primaryCtxReset = nullptr;
    int devices = 0;
    bool probed = false;

    void close()
    {
        if (handle)
            dlclose(handle);
        *this = Driver();
    }

    void open(const QString& library)
    {
        close();
        probed = true;
        handle = dlopen(library.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        // Probing stays silent: it runs in the middle of other output (the
        // parameter listing asks for the feature), and no driver is normal.
        if (!handle)
            return;
        auto init = reinterpret_cast<CuInit>(dlsym(handle, "cuInit"));
        auto getCount = reinterpret_cast<CuDeviceGetCount>(dlsym(handle, "cuDeviceGetCount"));
        deviceGet = reinterpret_cast<CuDeviceGet>(dlsym(handle, "cuDeviceGet"));
        // Drivers since CUDA 11 export the reset under its versioned name.
        primaryCtxReset = reinterpret_cast<CuDevicePrimaryCtxReset>(dlsym(handle, "cuDevicePrimaryCtxReset_v2"));
        if (!primaryCtxReset)
            primaryCtxReset = reinterpret_cast<CuDevicePrimaryCtxReset>(dlsym(handle, "cuDevicePrimaryCtxReset"));
        int count = 0;
        if (!init || !getCount || init(0) != 0 || getCount(&count) != 0 || count < 0)
            count = 0;
        devices = count;
    }
};

std::mutex& driverMutex()
{
    static std::mutex m;
    return m;
}

Driver& driver()
{
    static Driver d;
    return d;
}

// Caller holds driverMutex().
Driver& probedDriver()
{
    Driver& d = driver();
    if (!d.probed)
        d.open(QString::fromLatin1(kDefaultDriver));
    return d;
}

} // namespace

bool isFeatureAvailable()
{
    return deviceCount() > 0;
}

int deviceCount()
{
    std::lock_guard<std::mutex> lock(driverMutex());
    return probedDriver().devices;
}

void setGPUFlags(quint64 flags)
{
    getProcessingResources()->setGPUFlags(flags);
}

bool gpusAvailableForProcessing()
{
    const int n = deviceCount();
    const quint64 flags = getProcessingResources()->gpuFlags();
    for (int i = 0; i < n && i < 64; ++i)
        if ((flags >> i) & 1u)
            return true;
    return false;
}

bool cudaResetAllDevices()
{
    std::lock_guard<std::mutex> lock(driverMutex());
    Driver& d = probedDriver();
    if (d.devices <= 0 || !d.deviceGet || !d.primaryCtxReset)
        return false;
    bool ok = true;
    for (int i = 0; i < d.devices; ++i) {
        int device = 0;
        if (d.deviceGet(&device, i) != 0 || d.primaryCtxReset(device) != 0) {
            log_warning() << "GPU: reset of device " << i << " failed";
            ok = false;
        }
    }
    return ok;
}

bool reloadDriver(const QString& library)
{
    {
        std::lock_guard<std::mutex> lock(driverMutex());
        driver().open(library);
    }
    return isFeatureAvailable();
}

} // namespace cuda
} // namespace zomra
