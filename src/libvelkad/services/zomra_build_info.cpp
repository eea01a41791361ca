#include "libvelkad/services/zomra_build_info.h"

#include <QStringList>

namespace velkad::build {

namespace {
const char* const kVersion = "3.0.17";
const QString kProductType = QStringLiteral("zomra_velkad");
} // namespace

QString buildVersion() { return QString::fromLatin1(kVersion); }

QString productType() { return kProductType; }

bool isSoftwareVersionStable() { return true; }

QString vendorVersion()
{
    static QString vendor;
    if (vendor.isEmpty()) {
        const QStringList parts = buildVersion().split('.');
        vendor = parts.mid(0, 2).join('.');
    }
    return vendor;
}

int buildNumber()
{
    const QStringList parts = buildVersion().split('.');
    if (parts.size() < 3)
        return 0;
    bool ok = false;
    const int n = parts[2].toInt(&ok, 10);
    return ok ? n : 0;
}

} // namespace velkad::build
