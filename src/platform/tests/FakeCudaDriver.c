/* A stand-in for the GPU driver library: the driver entry points the GPU
   queries call, with a device count and failures set by the tests through
   the fake_* functions. */

static int g_devices = 0;
static int g_initResult = 0;
static int g_resets = 0;

void fake_configure(int devices, int initResult)
{
    g_devices = devices;
    g_initResult = initResult;
    g_resets = 0;
}

int fake_resets(void) { return g_resets; }

int cuInit(unsigned int flags)
{
    (void)flags;
    return g_initResult;
}

int cuDeviceGetCount(int* count)
{
    *count = g_devices;
    return 0;
}

int cuDeviceGet(int* device, int ordinal)
{
    if (ordinal < 0 || ordinal >= g_devices)
        return 101; /* invalid device */
    *device = ordinal;
    return 0;
}

int cuDevicePrimaryCtxReset_v2(int device)
{
    (void)device;
    ++g_resets;
    return 0;
}
