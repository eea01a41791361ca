#include "zomra/framework/System.h"
#include "zomra/framework/SystemProbes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSysInfo>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <utility>

#include <sys/statvfs.h>
#include <unistd.h>

namespace zomra::system {

namespace {

// Small sysfs and procfs files report a size of 0, so read them as streams.
QByteArray readSmallFile(const QString& path)
{
    std::ifstream in(QFile::encodeName(path).constData(), std::ios::binary);
    if (!in)
        return QByteArray();
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return QByteArray::fromStdString(bytes);
}

QString readTrimmed(const QString& path) { return QString::fromUtf8(readSmallFile(path)).trimmed(); }

// "0x10de" -> 0x10de; -1 when not a number.
long hexValue(const QString& text)
{
    bool ok = false;
    const long v = text.toLong(&ok, 16);
    return ok ? v : -1;
}

QString hex4(long v) { return QString::number(v, 16).rightJustified(4, QLatin1Char('0')); }

struct PciNames {
    QHash<long, QString> vendors;
    QHash<QPair<long, long>, QString> devices;
};

// Reads the vendor and device names of the wanted ids from a PCI id table:
// "vvvv  Vendor" lines, each followed by "\tdddd  Device" lines. Subsystem
// lines and the class section at the end are skipped.
PciNames readPciNames(const QString& path, const QSet<long>& vendors)
{
    PciNames names;
    std::ifstream in(QFile::encodeName(path).constData());
    if (!in)
        return names;
    std::string line;
    long vendor = -1;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == 'C' && line.size() > 1 && line[1] == ' ')
            break; // class section: no vendors follow
        const bool device = line[0] == '\t' && (line.size() < 2 || line[1] != '\t');
        if (line[0] != '\t') {
            const QString l = QString::fromUtf8(line.c_str(), static_cast<int>(line.size()));
            vendor = hexValue(l.left(4));
            if (vendor >= 0 && vendors.contains(vendor))
                names.vendors.insert(vendor, l.mid(4).trimmed());
        } else if (device && vendor >= 0 && vendors.contains(vendor)) {
            const QString l = QString::fromUtf8(line.c_str() + 1, static_cast<int>(line.size() - 1));
            const long id = hexValue(l.left(4));
            if (id >= 0)
                names.devices.insert(qMakePair(vendor, id), l.mid(4).trimmed());
        }
    }
    return names;
}

const char* const kPciIdTables[] = {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids", "/usr/share/pci.ids"};

QString pciIdTable()
{
    for (const char* p : kPciIdTables) {
        if (QFileInfo(QString::fromLatin1(p)).isReadable())
            return QString::fromLatin1(p);
    }
    return QString();
}

long long meminfoValueKiB(const char* name)
{
    return detail::meminfoKiB(readSmallFile(QStringLiteral("/proc/meminfo")), QByteArray(name));
}

QString cpuinfoField(const QByteArray& cpuinfo, const QByteArray& name)
{
    for (const QByteArray& line : cpuinfo.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed() == name)
            return QString::fromUtf8(line.mid(colon + 1)).trimmed();
    }
    return QString();
}

} // namespace

namespace detail {

std::vector<gpuData_t> graphicsCards(const QString& pciDevicesDir, const QString& pciIdsPath, const QString& moduleDir)
{
    struct Found {
        QString dir;
        long vendor;
        long device;
    };
    std::vector<Found> found;
    QDir root(pciDevicesDir);
    // Name order of the folders is PCI address order ("0000:01:00.0").
    const QStringList entries = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString& entry : entries) {
        const QString dir = root.filePath(entry);
        const long cls = hexValue(readTrimmed(dir + QStringLiteral("/class")));
        if (cls < 0 || (cls >> 16) != 0x03)
            continue;
        found.push_back({dir, hexValue(readTrimmed(dir + QStringLiteral("/vendor"))),
                         hexValue(readTrimmed(dir + QStringLiteral("/device")))});
    }

    std::vector<gpuData_t> cards;
    if (found.empty())
        return cards;

    QSet<long> vendors;
    for (const Found& f : found)
        vendors.insert(f.vendor);
    const PciNames names = pciIdsPath.isEmpty() ? PciNames() : readPciNames(pciIdsPath, vendors);

    for (const Found& f : found) {
        gpuData_t card;
        const QString ids = hex4(f.vendor) + QLatin1Char(':') + hex4(f.device);
        card.chipType = ids;
        card.provider = names.vendors.value(f.vendor, QStringLiteral("0x") + hex4(f.vendor));
        card.device = names.devices.value(qMakePair(f.vendor, f.device), QStringLiteral("PCI device ") + ids);

        const QFileInfo driverLink(f.dir + QStringLiteral("/driver"));
        if (driverLink.exists()) {
            const QString driver = QFileInfo(driverLink.symLinkTarget()).fileName();
            const QString version = readTrimmed(moduleDir + QLatin1Char('/') + driver + QStringLiteral("/version"));
            card.driver = version.isEmpty() ? driver : driver + QLatin1Char(' ') + version;
        }
        bool ok = false;
        const quint64 vram = readTrimmed(f.dir + QStringLiteral("/mem_info_vram_total")).toULongLong(&ok);
        card.memBytes = ok ? vram : 0;
        cards.push_back(std::move(card));
    }
    return cards;
}

int physicalCores(const QString& cpuDir)
{
    std::set<std::pair<long, long>> cores;
    const QDir root(cpuDir);
    const QStringList entries = root.entryList({QStringLiteral("cpu*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numbered = false;
        entry.midRef(3).toInt(&numbered);
        if (!numbered)
            continue; // cpufreq, cpuidle...
        const QString dir = root.filePath(entry);
        // cpu0 usually has no "online" file: it cannot be taken offline.
        const QString online = readTrimmed(dir + QStringLiteral("/online"));
        if (online == QLatin1String("0"))
            continue;
        bool okPackage = false, okCore = false;
        const long package = readTrimmed(dir + QStringLiteral("/topology/physical_package_id")).toLong(&okPackage);
        const long core = readTrimmed(dir + QStringLiteral("/topology/core_id")).toLong(&okCore);
        if (okPackage && okCore)
            cores.insert({package, core});
    }
    return static_cast<int>(cores.size());
}

long long meminfoKiB(const QByteArray& meminfo, const QByteArray& name)
{
    for (const QByteArray& line : meminfo.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon <= 0 || line.left(colon) != name)
            continue;
        QByteArray value = line.mid(colon + 1).trimmed();
        if (value.endsWith("kB"))
            value.chop(2);
        bool ok = false;
        const long long kib = value.trimmed().toLongLong(&ok);
        return ok && kib >= 0 ? kib : -1;
    }
    return -1;
}

} // namespace detail

int availableRAMMB()
{
    const long long kib = meminfoValueKiB("MemAvailable");
    return kib < 0 ? 0 : static_cast<int>(kib / 1024);
}

int installedRAMGB()
{
    const long long kib = meminfoValueKiB("MemTotal");
    if (kib <= 0)
        return 0;
    // MemTotal excludes what the kernel reserves, so it falls a little short
    // of the installed size; rounding to the nearest GiB recovers it.
    const long long gib = std::llround(static_cast<double>(kib) / (1024.0 * 1024.0));
    return static_cast<int>(std::max(1LL, gib));
}

int noLogicalCPUs()
{
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

int noPhysicalCPUs()
{
    const int cores = detail::physicalCores(QStringLiteral("/sys/devices/system/cpu"));
    return cores > 0 ? cores : noLogicalCPUs();
}

QString operatingSystemInfo()
{
    return QSysInfo::prettyProductName() + QStringLiteral(" (kernel ") + QSysInfo::kernelType() + QLatin1Char(' ') +
           QSysInfo::kernelVersion() + QStringLiteral(", ") + QSysInfo::currentCpuArchitecture() + QLatin1Char(')');
}

QString cpuInfo()
{
    const QByteArray cpuinfo = readSmallFile(QStringLiteral("/proc/cpuinfo"));
    // x86 names the model; ARM kernels give "Hardware" or "Processor" instead.
    for (const char* field : {"model name", "Hardware", "Processor"}) {
        const QString name = cpuinfoField(cpuinfo, QByteArray(field));
        if (!name.isEmpty())
            return name;
    }
    return QSysInfo::currentCpuArchitecture();
}

QString longCpuInfo()
{
    return cpuInfo() + QStringLiteral(", ") + QString::number(noPhysicalCPUs()) + QStringLiteral(" cores, ") +
           QString::number(noLogicalCPUs()) + QStringLiteral(" threads");
}

QString ramInfo() { return QString::number(installedRAMGB()) + QStringLiteral(" GB"); }

std::vector<gpuData_t> graphicsCardInfo()
{
    return detail::graphicsCards(QStringLiteral("/sys/bus/pci/devices"), pciIdTable(), QStringLiteral("/sys/module"));
}

QString graphicsCardNames()
{
    QStringList names;
    for (const gpuData_t& card : graphicsCardInfo())
        names << card.device;
    return names.isEmpty() ? QStringLiteral("None") : names.join(QStringLiteral(", "));
}

double availableHDDGB(const QString& path)
{
    if (path.isEmpty())
        return -1.0;
    // A folder that is about to be created is measured where it will live.
    QString probe = QFileInfo(path).absoluteFilePath();
    while (!QFileInfo::exists(probe)) {
        const QString parent = QFileInfo(probe).absolutePath();
        if (parent == probe)
            return -1.0;
        probe = parent;
    }
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(probe).constData(), &fs) != 0)
        return -1.0;
    return static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_frsize) / (1024.0 * 1024.0 * 1024.0);
}

bool hasSSE3()
{
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("sse3");
#else
    return false;
#endif
}

int hasPOPCNT()
{
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("popcnt") ? 1 : 0;
#elif defined(__aarch64__) || defined(__ARM_NEON)
    return 2;
#else
    return 0;
#endif
}

} // namespace zomra::system
