#pragma once
// Zip archives: packing files into a flat zip and extracting any archive
// libarchive reads.
//
// Thread-safe: each call owns its archive objects; the process locale is
// never touched (entry names are read and written as UTF-8).

#include <QString>
#include <QStringList>

namespace zomra {

// Writes a flat zip at `archivePath`: one entry per file, named by the file's
// name alone (two files of the same name give two entries of that name),
// regular file, mode 0644, the file's modification time. An empty list gives
// an empty archive. False, with an error line, when the archive cannot be
// created, a file is missing or unreadable, or closing fails; a failed
// archive is left on disk as far as it was written.
bool writeZip(const QStringList& files, const QString& archivePath);

// Extracts every entry of the archive under `destination` (a directory,
// with or without a trailing "/"; empty: the current directory). Links in
// the destination's own path are followed (it may lie under a linked
// folder); below it nothing is written through a link. Only regular files
// and directories are created: entries of another type (links, devices,
// FIFOs, sockets), entries with an absolute path or a ".." component and
// entries naming the destination itself (".", "./") are skipped with the
// warning "Skipped archive entry: <name>". Owners, times and special
// permission bits are not restored. When `written` is given it is emptied,
// then receives the path (under `destination` as given) of every entry
// extracted, in archive order. True when the end of the archive was reached
// and every entry not skipped was extracted; false, with libarchive's error
// text logged, when the archive cannot be opened, an entry cannot be written
// (the others are still extracted; the failed one is not listed), or
// reading or writing fails fatally (the entries written so far stay).
bool readZip(const QString& archivePath, const QString& destination, QStringList* written = nullptr);

} // namespace zomra
