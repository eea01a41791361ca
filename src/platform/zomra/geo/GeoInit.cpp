#include "zomra/geo/GeoInit.h"

#include "zomra/geo/GeoInternal.h"
#include "zomra/log/Log.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <cpl_error.h>
#include <gdal.h>
#include <ogr_srs_api.h>
#include <proj.h>

#include <mutex>
#include <string>
#include <vector>

namespace zomra::geo {

namespace {

void CPL_STDCALL gdalToLog(CPLErr kind, CPLErrorNum number, const char* message)
{
    const char* text = message ? message : "";
    switch (kind) {
    case CE_None:
        break;
    case CE_Debug:
        zomra::log_debug() << "GDAL: " << text;
        break;
    case CE_Warning:
        zomra::log_warning() << "GDAL warning " << static_cast<int>(number) << ": " << text;
        break;
    case CE_Failure:
    case CE_Fatal:
        zomra::log_error() << "GDAL error " << static_cast<int>(number) << ": " << text;
        break;
    }
}

void projToLog(void*, int, const char* message) { zomra::log_debug() << "PROJ: " << (message ? message : ""); }

// PROJ's own resource folders, read once before we replace them.
QStringList projDataFolders()
{
    static const QStringList folders = [] {
        QStringList out;
        const PJ_INFO info = proj_info();
        if (info.searchpath)
            for (const QString& p : QString::fromLocal8Bit(info.searchpath).split(QRegularExpression(QStringLiteral("[:;]")), Qt::SkipEmptyParts))
                if (!p.isEmpty() && QFileInfo(p).isDir())
                    out << p;
        if (out.isEmpty() && QFileInfo(QStringLiteral("/usr/share/proj")).isDir())
            out << QStringLiteral("/usr/share/proj");
        return out;
    }();
    return folders;
}

} // namespace

void initLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] {
        GDALAllRegister();
        CPLSetErrorHandler(gdalToLog);
        // Contexts created later (per thread, here and in GDAL) copy the
        // default context's settings.
        proj_log_func(nullptr, nullptr, projToLog);
        proj_context_set_enable_network(nullptr, 0);
    });
}

void init(const QString& geoidDir)
{
    QStringList paths;
    QString dir = geoidDir;
    if (dir.isEmpty() && QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath() + QStringLiteral("/resources/geoids");
    if (!dir.isEmpty() && QFileInfo(dir).isDir())
        paths << QFileInfo(dir).absoluteFilePath();
    paths << projDataFolders();

    std::vector<std::string> encoded;
    for (const QString& p : paths)
        encoded.push_back(QFile::encodeName(p).toStdString());
    std::vector<const char*> list;
    for (const std::string& p : encoded)
        list.push_back(p.c_str());
    proj_context_set_search_paths(nullptr, static_cast<int>(list.size()), list.data());
    list.push_back(nullptr);
    OSRSetPROJSearchPaths(list.data());
    detail::setSearchPaths(paths);
}

void finalize()
{
    detail::clearWktCache();
    detail::dropTransformCaches();
}

} // namespace zomra::geo
