#pragma once
// A worker that copies files, one file per step, so that long copies report
// progress and can be stopped between files.
//
//   FileCopier copier(sources, QStringLiteral("/data/backup"));
//   if (!Worker::manage(copier, QStringLiteral("Copying"), 1))
//       showError(copier.message());
//
// Three ways to fill it: explicit pairs, a list of files into one directory,
// or a whole directory tree. Subclasses may also fill it in their own
// do_init with clear() and add().
//
// Failures: do_init returns false when the two lists differ in length; a step
// throws std::runtime_error with a user-facing text when a source would be
// copied onto itself or the copy fails. The worker framework turns that text
// into message() of the failed run. Files copied by earlier steps stay.
//
// Copies never touch their sources; a destination file is replaced
// atomically (zomra::file::copy writes a temporary beside it and renames it),
// so an existing destination is intact when its copy fails.
//
// Concurrency: built for one thread; steps must be run in index order (pass
// 1 as the thread count to Worker::manage / start). The lists must not be
// used by other threads during a run.

#include <zomra/framework/Worker.h>

#include <QString>
#include <QStringList>

namespace zomra {

class FileCopier : public Worker {
public:
    // Copies sources[i] to destinations[i]. A destination whose file name is
    // empty or "." ("dir/" or "dir/.") names a directory: the source keeps
    // its file name there.
    FileCopier(const QStringList& sources, const QStringList& destinations);
    // Copies every source into directory under its own file name.
    FileCopier(const QStringList& sources, const QString& directory);
    // Copies every file below sourceDirectory (recursively) into
    // destinationDirectory, keeping each file's path relative to the deepest
    // directory that holds all of them. An empty tree gives no pairs.
    FileCopier(const QString& sourceDirectory, const QString& destinationDirectory);
    ~FileCopier() override;

    void add(const QString& source, const QString& destination);
    void clear();

    const QStringList& sources() const { return m_sources; }
    // The destinations; a step replaces a directory destination by the full
    // file path it copied to.
    const QStringList& destinations() const { return m_destinations; }

    // steps = number of sources; false when the lists differ in length.
    bool do_init(unsigned long& steps) override;
    // Copies pair i, creating the destination's directory when needed. True
    // on success; otherwise throws std::runtime_error (see above).
    bool do_step(unsigned long i) override;

private:
    QStringList m_sources;
    QStringList m_destinations;
};

} // namespace zomra
