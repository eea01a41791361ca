#include "libzomra/params/zomra_file_copier.h"

#include <zomra/file/File.h>
#include <zomra/text/Text.h>

#include <QDir>
#include <QFileInfo>

#include <stdexcept>

namespace zomra {

FileCopier::FileCopier(const QStringList& sources, const QStringList& destinations)
    : Worker(1), m_sources(sources), m_destinations(destinations)
{
}

FileCopier::FileCopier(const QStringList& sources, const QString& directory) : Worker(1)
{
    for (const QString& source : sources) {
        m_sources.push_back(source);
        m_destinations.push_back(file::cleanup(directory + "/" + file::filename(source)));
    }
}

FileCopier::FileCopier(const QString& sourceDirectory, const QString& destinationDirectory)
    : Worker(1)
{
    const QStringList files = file::find(sourceDirectory, QStringLiteral("*"), true);
    if (files.isEmpty())
        return;

    // The deepest directory, from the first file's directory up to the root,
    // that holds every file: files that all sit in one subdirectory land
    // directly in the destination. The test is on whole path components, so
    // "/t/sub" does not count as holding "/t/sub2/x".
    QDir dir(file::cleanup(QFileInfo(files.front()).absolutePath()));
    QString base = dir.absolutePath();
    auto coversAll = [&files](const QString& directory) {
        const QString prefix = directory.endsWith('/') ? directory : directory + '/';
        for (const QString& f : files) {
            if (!text::starts_with(file::cleanup(f), prefix))
                return false;
        }
        return true;
    };
    while (!base.isEmpty() && !coversAll(base)) {
        const QString parent = QFileInfo(dir.absolutePath()).absolutePath();
        if (parent == dir.absolutePath()) { // the root: nothing higher to try
            base.clear();
            break;
        }
        dir = QDir(parent);
        base = dir.absolutePath();
    }

    for (const QString& f : files) {
        const QString relative = file::cleanup(f).mid(base.size());
        m_sources.push_back(f);
        m_destinations.push_back(file::cleanup(destinationDirectory + "/" + relative));
    }
}

FileCopier::~FileCopier()
{
    stopAndWait();
}

void FileCopier::add(const QString& source, const QString& destination)
{
    m_sources.push_back(source);
    m_destinations.push_back(destination);
}

void FileCopier::clear()
{
    m_sources.clear();
    m_destinations.clear();
}

bool FileCopier::do_init(unsigned long& steps)
{
    steps = static_cast<unsigned long>(m_sources.size());
    return m_sources.size() == m_destinations.size();
}

bool FileCopier::do_step(unsigned long i)
{
    if (i >= static_cast<unsigned long>(m_sources.size()) ||
        i >= static_cast<unsigned long>(m_destinations.size()))
        throw std::runtime_error("file copier: no file pair " + std::to_string(i));

    const QString source = m_sources.at(static_cast<int>(i));
    QString destination = m_destinations.at(static_cast<int>(i));

    // The raw text decides whether the destination names a directory:
    // cleaning would drop the trailing "/" or "/." that says so.
    const int slash = destination.lastIndexOf('/');
    const QString lastComponent = slash < 0 ? destination : destination.mid(slash + 1);
    const QString dir = slash < 0 ? QStringLiteral(".") : (slash == 0 ? QStringLiteral("/") : destination.left(slash));
    if (!file::exists(dir))
        file::mkdir(dir); // a failure shows up as the copy's error below

    if (lastComponent.isEmpty() || lastComponent == QLatin1String(".")) {
        destination = file::cleanup(dir + "/" + file::filename(source));
        m_destinations[static_cast<int>(i)] = destination;
    }

    if (file::samepath(source, destination))
        throw std::runtime_error("file copier: source and destination identical: " + source.toStdString());

    QString error;
    if (file::copy(source, destination, &error))
        return true;
    throw std::runtime_error((source + " -> " + destination + ": " + error).toStdString());
}

} // namespace zomra
