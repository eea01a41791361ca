#include <gtest/gtest.h>

#include <velkad/test/TestSupport.h>
#include <zomra/framework/System.h>
#include <zomra/framework/SystemProbes.h>

#include <QDir>
#include <QFile>

#include <thread>

namespace sys = zomra::system;

TEST(System, FactsOfThisMachineAreSane)
{
    const int logical = sys::noLogicalCPUs();
    EXPECT_GE(logical, 1);
    EXPECT_EQ(logical, static_cast<int>(std::thread::hardware_concurrency()));
    EXPECT_GE(sys::noPhysicalCPUs(), 1);
    EXPECT_LE(sys::noPhysicalCPUs(), logical);

    const int installedGB = sys::installedRAMGB();
    EXPECT_GE(installedGB, 1);
    EXPECT_GT(sys::availableRAMMB(), 0);
    EXPECT_LE(sys::availableRAMMB(), (installedGB + 1) * 1024);
    EXPECT_EQ(sys::ramInfo(), QString::number(installedGB) + QStringLiteral(" GB"));

    for (const QString& text : {sys::operatingSystemInfo(), sys::cpuInfo(), sys::longCpuInfo(), sys::graphicsCardNames()})
        EXPECT_FALSE(text.trimmed().isEmpty());
    EXPECT_TRUE(sys::longCpuInfo().startsWith(sys::cpuInfo()));

    const auto first = sys::graphicsCardInfo();
    const auto second = sys::graphicsCardInfo();
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(first[i].chipType, second[i].chipType);

#if defined(__x86_64__)
    EXPECT_TRUE(sys::hasSSE3()); // every x86-64 processor we can run on has it
    EXPECT_TRUE(sys::hasPOPCNT() == 0 || sys::hasPOPCNT() == 1);
#endif
}

TEST(System, FreeDiskSpaceOfExistingAndFuturePaths)
{
    const double here = sys::availableHDDGB(velkad::test::tempDir());
    EXPECT_GT(here, 0.0);
    // A folder not created yet is measured on the file system that will hold it.
    const double future = sys::availableHDDGB(velkad::test::tempPath(QStringLiteral("not/yet/there")));
    EXPECT_NEAR(future, here, 1.0);
    EXPECT_EQ(sys::availableHDDGB(QString()), -1.0);
}

TEST(SystemProbes, MeminfoLines)
{
    const QByteArray meminfo = "MemTotal:       24682080 kB\n"
                               "MemFree:        23751196 kB\n"
                               "MemAvailable:   24238900 kB\n"
                               "HugePages_Total:       0\n"
                               "Broken:         many kB\n";
    struct Case {
        const char* name;
        long long kib;
    };
    const Case cases[] = {{"MemTotal", 24682080}, {"MemAvailable", 24238900}, {"HugePages_Total", 0},
                          {"Broken", -1},         {"Mem", -1},                {"SwapTotal", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(sys::detail::meminfoKiB(meminfo, c.name), c.kib) << c.name;
}

TEST(SystemProbes, PhysicalCoresCountDistinctCoresOfOnlineCpus)
{
    const QString root = velkad::test::tempPath(QStringLiteral("cpu"));
    // (cpu, package, core, online): two packages with two hyper-threaded
    // cores each, plus an offline cpu on a core of its own.
    struct Cpu {
        int cpu, package, core;
        const char* online;
    };
    const Cpu cpus[] = {{0, 0, 0, nullptr}, {1, 0, 0, "1"}, {2, 0, 1, "1"}, {3, 0, 1, "1"}, {4, 1, 0, "1"},
                        {5, 1, 0, "1"},     {6, 1, 1, "1"}, {7, 1, 1, "1"}, {8, 1, 2, "0"}};
    for (const Cpu& c : cpus) {
        const QString dir = root + QStringLiteral("/cpu%1").arg(c.cpu);
        velkad::test::putFile(dir + "/topology/physical_package_id", QByteArray::number(c.package) + "\n");
        velkad::test::putFile(dir + "/topology/core_id", QByteArray::number(c.core) + "\n");
        if (c.online)
            velkad::test::putFile(dir + "/online", QByteArray(c.online) + "\n");
    }
    velkad::test::putFile(root + "/cpufreq/policy0/x", "");
    velkad::test::putFile(root + "/online", "0-7\n");
    EXPECT_EQ(sys::detail::physicalCores(root), 4);
    EXPECT_EQ(sys::detail::physicalCores(velkad::test::tempPath(QStringLiteral("missing"))), 0);
}

TEST(SystemProbes, GraphicsCardsFromPciDevices)
{
    const QString pci = velkad::test::tempPath(QStringLiteral("pci"));
    const QString modules = velkad::test::tempPath(QStringLiteral("module"));
    const QString drivers = velkad::test::tempPath(QStringLiteral("drivers"));
    struct Dev {
        const char* address;
        const char* cls;
        const char* vendor;
        const char* device;
        const char* driver; // null: none bound
    };
    // Listed out of address order on purpose.
    const Dev devs[] = {
        {"0000:65:00.0", "0x030000", "0x10de", "0x2204", "nvidia"},
        {"0000:00:02.0", "0x030000", "0x8086", "0x46a6", "i915"},
        {"0000:00:1f.3", "0x040300", "0x8086", "0x51c8", "snd_hda_intel"}, // audio: not a display
        {"0000:03:00.0", "0x038000", "0x1002", "0x73bf", "amdgpu"},
        {"0000:04:00.0", "0x030200", "0x1234", "0x1111", nullptr},
    };
    for (const Dev& d : devs) {
        const QString dir = pci + "/" + d.address;
        velkad::test::putFile(dir + "/class", QByteArray(d.cls) + "\n");
        velkad::test::putFile(dir + "/vendor", QByteArray(d.vendor) + "\n");
        velkad::test::putFile(dir + "/device", QByteArray(d.device) + "\n");
        if (d.driver) {
            QDir().mkpath(drivers + "/" + d.driver);
            ASSERT_TRUE(QFile::link(drivers + "/" + d.driver, dir + "/driver"));
        }
    }
    velkad::test::putFile(modules + "/nvidia/version", "535.54.03\n");
    velkad::test::putFile(pci + "/0000:03:00.0/mem_info_vram_total", "17163091968\n");
    const QString ids = velkad::test::tempPath(QStringLiteral("pci.ids"));
    velkad::test::putFile(ids, "# comment\n"
                   "10de  NVIDIA Corporation\n"
                   "\t2204  GA102 [GeForce RTX 3090]\n"
                   "\t\t1043 87b3  subsystem line\n"
                   "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
                   "\t73bf  Navi 21\n"
                   "8086  Intel Corporation\n"
                   "C 03  Display controller\n"
                   "\t00  VGA compatible controller\n");

    const auto cards = sys::detail::graphicsCards(pci, ids, modules);
    ASSERT_EQ(cards.size(), 4u);
    struct Expect {
        const char* device;
        const char* provider;
        const char* chip;
        const char* driver;
        quint64 mem;
    };
    const Expect expected[] = {
        {"PCI device 8086:46a6", "Intel Corporation", "8086:46a6", "i915", 0},
        {"Navi 21", "Advanced Micro Devices, Inc. [AMD/ATI]", "1002:73bf", "amdgpu", 17163091968ull},
        {"PCI device 1234:1111", "0x1234", "1234:1111", "", 0},
        {"GA102 [GeForce RTX 3090]", "NVIDIA Corporation", "10de:2204", "nvidia 535.54.03", 0},
    };
    for (size_t i = 0; i < cards.size(); ++i) {
        EXPECT_EQ(cards[i].device, QLatin1String(expected[i].device)) << i;
        EXPECT_EQ(cards[i].provider, QLatin1String(expected[i].provider)) << i;
        EXPECT_EQ(cards[i].chipType, QLatin1String(expected[i].chip)) << i;
        EXPECT_EQ(cards[i].driver, QLatin1String(expected[i].driver)) << i;
        EXPECT_EQ(cards[i].memBytes, expected[i].mem) << i;
        EXPECT_EQ(cards[i].glFlags, 0u);
        EXPECT_EQ(cards[i].glVersion, 0u);
    }

    // Without a name table the ids stand in for the names.
    const auto bare = sys::detail::graphicsCards(pci, QString(), modules);
    ASSERT_EQ(bare.size(), 4u);
    EXPECT_EQ(bare[3].device, QStringLiteral("PCI device 10de:2204"));
    EXPECT_EQ(bare[3].provider, QStringLiteral("0x10de"));
    EXPECT_TRUE(sys::detail::graphicsCards(velkad::test::tempPath(QStringLiteral("none")), ids, modules).empty());
}
