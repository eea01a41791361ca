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
// with or without a trailing "/"; empty: the current directory). Entries
// with an absolute path, a ".." component or a link type, and entries whose
// target would lie outside the destination, are skipped with a warning;
// owners, times and special permission bits are not restored. When
// `written` is given it is emptied, then receives the target path of every
// entry extracted, in archive order. True when the end of the archive was
// reached; false, with libarchive's error text logged, when the archive
// cannot be opened or reading or writing an entry fails fatally (the
// entries written so far stay).
bool readZip(const QString& archivePath, const QString& destination, QStringList* written = nullptr);

} // namespace zomra
