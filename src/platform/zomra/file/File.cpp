#include "zomra/file/File.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>

namespace zomra::file {

namespace {

QStringList splitPatterns(const QString& patterns)
{
    QStringList out;
    for (const QString& p : patterns.split(QLatin1Char(',')))
        if (const QString t = p.trimmed(); !t.isEmpty())
            out << t;
    return out;
}

// Index of the dot that starts the extension of the last component, or -1.
int extensionStart(const QString& p)
{
    const int nameStart = p.lastIndexOf(QLatin1Char('/')) + 1;
    const int dot = p.lastIndexOf(QLatin1Char('.'));
    // A dot at the start of the name (".profile") is part of the name, and
    // so are the dots of "." and "..".
    if (dot <= nameStart || p.mid(nameStart) == QLatin1String(".."))
        return -1;
    return dot;
}

} // namespace

bool exists(const QString& p) { return !p.isEmpty() && QFileInfo::exists(p); }

bool allExist(const QStringList& paths)
{
    return std::all_of(paths.begin(), paths.end(), [](const QString& p) { return exists(p); });
}

bool empty(const QString& dir)
{
    const QFileInfo fi(dir);
    if (dir.isEmpty() || !fi.isDir())
        return true;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return !it.hasNext();
}

bool isRegularReadableFile(const QString& p)
{
    const QFileInfo fi(p);
    return !p.isEmpty() && fi.isFile() && fi.isReadable();
}

bool readonly(const QString& p)
{
    const QFileInfo fi(p);
    return !p.isEmpty() && fi.exists() && !fi.isWritable();
}

qint64 size(const QString& p)
{
    const QFileInfo fi(p);
    return !p.isEmpty() && fi.isFile() ? fi.size() : -1;
}

bool samepath(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QFileInfo fa(a);
    const QFileInfo fb(b);
    if (fa.exists() && fb.exists())
        return fa.canonicalFilePath() == fb.canonicalFilePath();
    return absolute_filepath(a) == absolute_filepath(b);
}

bool mkdir(const QString& p) { return !p.isEmpty() && QDir().mkpath(p); }

bool remove(const QString& path)
{
    if (path.isEmpty())
        return false;
    // Directory paths end with "/", and "link/" resolves through the link:
    // look at the entry itself.
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const QFileInfo fi(p);
    // A link (even one to a directory, or a dangling one) goes by itself:
    // recursing through it would delete what it points to.
    if (fi.isSymLink())
        return QFile::remove(p);
    if (!fi.exists())
        return true;
    if (fi.isDir())
        return QDir(p).removeRecursively();
    return QFile::remove(p);
}

bool remove(const QStringList& paths)
{
    bool ok = true;
    for (const QString& p : paths)
        ok = remove(p) && ok;
    return ok;
}

bool remove(const QString& dir, const QString& patterns)
{
    bool ok = true;
    for (const QString& f : find(dir, patterns, false))
        ok = QFile::remove(f) && ok;
    return ok;
}

bool rename(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    // std::rename replaces an existing b in one step; QFile::rename refuses to.
    return std::rename(QFile::encodeName(a).constData(), QFile::encodeName(b).constData()) == 0;
}

bool copy(const QString& from, const QString& to, QString* err)
{
    const auto fail = [err](const QString& why) {
        if (err)
            *err = why;
        return false;
    };
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot open %1: %2").arg(from, in.errorString()));
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot create %1: %2").arg(to, out.errorString()));

    constexpr qint64 chunk = 1 << 20;
    QByteArray buf;
    for (;;) {
        buf = in.read(chunk);
        if (in.error() != QFileDevice::NoError)
            return fail(QStringLiteral("cannot read %1: %2").arg(from, in.errorString()));
        if (buf.isEmpty())
            break;
        if (out.write(buf) != buf.size())
            return fail(QStringLiteral("cannot write %1: %2").arg(to, out.errorString()));
    }
    if (!out.commit())
        return fail(QStringLiteral("cannot write %1: %2").arg(to, out.errorString()));
    QFile::setPermissions(to, in.permissions());
    return true;
}

QStringList find(const QString& dir, const QString& patterns, bool recursive)
{
    const QStringList filters = splitPatterns(patterns);
    if (filters.isEmpty() || dir.isEmpty() || !QFileInfo(dir).isDir())
        return {};
    const QString base = QDir(dir).absolutePath();
    // No QDir::CaseSensitive flag: the name filters ignore letter case.
    QDirIterator it(base, filters, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    QStringList out;
    while (it.hasNext())
        out << QDir::cleanPath(it.next());
    std::sort(out.begin(), out.end());
    return out;
}

int findPathInList(const QStringList& list, const QString& p)
{
    const QString clean = cleanup(p);
    for (int i = 0; i < list.size(); ++i)
        if (cleanup(list.at(i)) == clean)
            return i;
    return -1;
}

bool readText(const QString& p, QString& out)
{
    QFile f(p);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return false;
    out = QString::fromUtf8(data);
    return true;
}

bool writeText(const QString& p, const QString& text)
{
    QSaveFile f(p);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray data = text.toUtf8();
    if (f.write(data) != data.size())
        return false; // QSaveFile discards the temporary file
    return f.commit();
}

namespace {

template <class Stream>
bool openStream(const QString& p, Stream& stream, std::ios::openmode mode)
{
    if (stream.is_open())
        stream.close();
    stream.clear();
    stream.open(QFile::encodeName(p).constData(), mode);
    return stream.is_open();
}

} // namespace

bool openStdFstream(const QString& p, std::fstream& stream, std::ios::openmode mode)
{
    return openStream(p, stream, mode);
}
bool openStdFstream(const QString& p, std::ifstream& stream, std::ios::openmode mode)
{
    return openStream(p, stream, mode);
}
bool openStdFstream(const QString& p, std::ofstream& stream, std::ios::openmode mode)
{
    return openStream(p, stream, mode);
}

QString dirname(const QString& p)
{
    int slash = p.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    while (slash > 0 && p.at(slash - 1) == QLatin1Char('/'))
        --slash;
    return slash == 0 ? QStringLiteral("/") : p.left(slash);
}

QString filename(const QString& p) { return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1); }

QString basename(const QString& p)
{
    const QString name = filename(p);
    const int dot = extensionStart(name);
    return dot < 0 ? name : name.left(dot);
}

QString basepath(const QString& p)
{
    const int dot = extensionStart(p);
    return dot < 0 ? p : p.left(dot);
}

QString extension(const QString& p)
{
    const int dot = extensionStart(p);
    return dot < 0 ? QString() : p.mid(dot);
}

QString addSuffixBeforeExtension(const QString& p, const QString& suffix)
{
    return basepath(p) + suffix + extension(p);
}

QString cleanup(const QString& p) { return QDir::cleanPath(p); }

QString absolute_filepath(const QString& p)
{
    if (p.isEmpty())
        return QString();
    return QDir::cleanPath(QDir::current().absoluteFilePath(p));
}

QString baseDir(const QStringList& paths)
{
    if (paths.isEmpty())
        return QString();
    QStringList common = cleanup(dirname(paths.front())).split(QLatin1Char('/'));
    for (int k = 1; k < paths.size() && !common.isEmpty(); ++k) {
        const QStringList parts = cleanup(dirname(paths.at(k))).split(QLatin1Char('/'));
        int n = 0;
        while (n < common.size() && n < parts.size() && common.at(n) == parts.at(n))
            ++n;
        common = common.mid(0, n);
    }
    // An absolute path splits into an empty first part; that alone is "/".
    if (common.size() == 1 && common.front().isEmpty())
        return QStringLiteral("/");
    return common.join(QLatin1Char('/'));
}

QString relativePath(const QString& from, const QString& to) { return QDir(from).relativeFilePath(to); }

} // namespace zomra::file
