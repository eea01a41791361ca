#include "libzomra/params/zomra_multipage_exporter.h"

#include "libzomra/common/zomra_gdal_multipage.h"

#include <zomra/file/File.h>
#include <zomra/framework/Time.h>
#include <zomra/log/Log.h>

namespace zomra {

MultiPageExporter::MultiPageExporter(const QStringList& images, const QStringList& directories,
                                     const QStringList& pageNames)
    : Worker(1), m_images(images), m_directories(directories), m_pageNames(pageNames)
{
}

MultiPageExporter::~MultiPageExporter()
{
    stopAndWait();
}

QStringList MultiPageExporter::export_paths(const QString& path, const QStringList& directories,
                                            const QStringList& pageNames)
{
    QStringList paths;
    const QString base = file::basename(path);
    for (int k = 0; k < directories.size(); ++k) {
        const QString suffix = k < pageNames.size() ? pageNames[k] : QString();
        paths << file::cleanup(directories[k] + QLatin1Char('/') + base + suffix + QStringLiteral(".tif"));
    }
    return paths;
}

QStringList MultiPageExporter::export_paths(const QString& path) const
{
    return export_paths(path, m_directories, m_pageNames);
}

bool MultiPageExporter::do_init(unsigned long& steps)
{
    steps = 0;
    if (m_directories.isEmpty() || m_directories.size() != m_pageNames.size()) {
        log_error() << "Export multi-page images: invalid sub-image names & directories!";
        return false;
    }
    for (const QString& dir : m_directories) {
        const QString clean = file::cleanup(dir + QLatin1Char('/'));
        if (!file::mkdir(clean))
            log_warning() << "Cannot create directory " << clean;
    }
    steps = static_cast<unsigned long>(m_images.size());
    return steps > 0;
}

bool MultiPageExporter::do_step(unsigned long i)
{
    if (i >= static_cast<unsigned long>(m_images.size()))
        return false;
    const time::TimePoint start = time::now();
    const bool ok = gdal::exportMultipage(m_images[int(i)], export_paths(m_images[int(i)]));
    log_info() << "Export multi-page images: processed step [" << (i + 1) << "/" << noSteps() << "] in "
               << time::elapsed(start, true) << ".";
    return ok;
}

} // namespace zomra
