#pragma once
// File-system and path helpers. Paths use "/" as separator throughout.
//
// The functions keep no state and are safe to call from any thread (the file
// system itself is of course shared). File names are converted with
// QFile::encodeName, so any path Qt can open works, non-ASCII ones included.

#include <zomra/PlatformExport.h>

#include <QString>
#include <QStringList>

#include <fstream>

namespace zomra::file {

// --- queries -------------------------------------------------------------

// True when a file or directory exists at p (a dangling link does not count).
ZOMRA_PLATFORM_EXPORT bool exists(const QString& p);
// True when every path of the list exists (and for an empty list).
ZOMRA_PLATFORM_EXPORT bool allExist(const QStringList& paths);
// True when no directory exists at dir or the directory has no entry at all
// (hidden entries count as entries).
ZOMRA_PLATFORM_EXPORT bool empty(const QString& dir);
// True when p is a regular file (after following links) that this process
// may read.
ZOMRA_PLATFORM_EXPORT bool isRegularReadableFile(const QString& p);
// True when p exists but this process may not write it.
ZOMRA_PLATFORM_EXPORT bool readonly(const QString& p);
// Size of the file in bytes; -1 when p is not an existing file.
ZOMRA_PLATFORM_EXPORT qint64 size(const QString& p);
// True when a and b name the same file: their canonical paths are equal when
// both exist, otherwise their cleaned absolute paths.
ZOMRA_PLATFORM_EXPORT bool samepath(const QString& a, const QString& b);

// --- changes -------------------------------------------------------------

// Creates the directory with its missing parents. True when it exists
// afterwards.
ZOMRA_PLATFORM_EXPORT bool mkdir(const QString& p);
// Removes a file, or a directory with all its contents. A link is removed
// itself; what it points to is left alone. True when nothing is left at p,
// so a missing path is a success.
ZOMRA_PLATFORM_EXPORT bool remove(const QString& p);
// remove() of every path; true when all succeeded (all are attempted).
ZOMRA_PLATFORM_EXPORT bool remove(const QStringList& paths);
// Removes the files directly inside dir (not in subdirectories) whose names
// match the patterns (see find()). True when every match was removed.
ZOMRA_PLATFORM_EXPORT bool remove(const QString& dir, const QString& patterns);
// Renames (moves) a to b within one file system, replacing an existing file
// b. True on success.
ZOMRA_PLATFORM_EXPORT bool rename(const QString& a, const QString& b);
// Copies the file from to the file to, replacing it. The destination is
// written to a temporary file beside it and renamed, so an existing
// destination stays intact when the copy fails; copying a file onto itself
// leaves it unchanged. Permissions follow the source. On failure returns
// false and, when err is given, sets it to a readable reason.
ZOMRA_PLATFORM_EXPORT bool copy(const QString& from, const QString& to, QString* err = nullptr);

// --- searching -----------------------------------------------------------

// Full paths of the files in dir (and below it when recursive) whose names
// match one of the patterns, sorted. patterns is a comma-separated list of
// wildcards ("*.jpg,*.tif"; '*', '?' and [...] sets), matched without regard
// to letter case. Hidden files are included; links to directories are not
// followed. An empty pattern list matches nothing; a missing dir gives an
// empty list.
ZOMRA_PLATFORM_EXPORT QStringList find(const QString& dir, const QString& patterns, bool recursive);

// Index of the first entry of list naming the same cleaned path as p, or -1.
ZOMRA_PLATFORM_EXPORT int findPathInList(const QStringList& list, const QString& p);

// --- whole-file text -----------------------------------------------------

// Reads the whole file as UTF-8 into out. False, with out unchanged, when
// the file cannot be read.
ZOMRA_PLATFORM_EXPORT bool readText(const QString& p, QString& out);
// Writes text as UTF-8, replacing the file atomically: readers see either
// the old or the complete new content, never a partial file.
ZOMRA_PLATFORM_EXPORT bool writeText(const QString& p, const QString& text);

// --- standard streams ----------------------------------------------------

// Opens a standard file stream on a path given as QString. True when the
// stream is open afterwards.
ZOMRA_PLATFORM_EXPORT bool openStdFstream(const QString& p, std::fstream& stream, std::ios::openmode mode = std::ios::in | std::ios::out);
ZOMRA_PLATFORM_EXPORT bool openStdFstream(const QString& p, std::ifstream& stream, std::ios::openmode mode = std::ios::in);
ZOMRA_PLATFORM_EXPORT bool openStdFstream(const QString& p, std::ofstream& stream, std::ios::openmode mode = std::ios::out);

// --- path arithmetic (text only, the file system is not consulted) --------

// Directory part without a trailing "/": "a/b/c.tar.gz" -> "a/b",
// "/x.zrd" -> "/", "c" -> ".".
ZOMRA_PLATFORM_EXPORT QString dirname(const QString& p);
// Last component: "a/b/c.tar.gz" -> "c.tar.gz".
ZOMRA_PLATFORM_EXPORT QString filename(const QString& p);
// Last component without its last extension: "a/b/c.tar.gz" -> "c.tar".
ZOMRA_PLATFORM_EXPORT QString basename(const QString& p);
// The path without its last extension: "a/b/c.tar.gz" -> "a/b/c.tar".
ZOMRA_PLATFORM_EXPORT QString basepath(const QString& p);
// The last extension with its dot: "a/b/c.tar.gz" -> ".gz"; "" when the last
// component has none. A leading dot (".profile") does not start an
// extension. Always basepath(p) + extension(p) == p.
ZOMRA_PLATFORM_EXPORT QString extension(const QString& p);
// The suffix inserted before the extension: ("site.shp", "_lines") ->
// "site_lines.shp".
ZOMRA_PLATFORM_EXPORT QString addSuffixBeforeExtension(const QString& p, const QString& suffix);
// QDir::cleanPath: no "." or ".." steps, no doubled or trailing "/".
ZOMRA_PLATFORM_EXPORT QString cleanup(const QString& p);
// Absolute, cleaned form of p (relative to the current directory).
ZOMRA_PLATFORM_EXPORT QString absolute_filepath(const QString& p);
// Deepest directory that contains every path of the list (each entry is
// taken as a file path, so its own directory is a candidate). Empty when the
// list is empty or the paths share no directory.
ZOMRA_PLATFORM_EXPORT QString baseDir(const QStringList& paths);
// Path of to relative to the directory from ("/a/b", "/a/c/d" -> "../c/d").
ZOMRA_PLATFORM_EXPORT QString relativePath(const QString& from, const QString& to);

} // namespace zomra::file
