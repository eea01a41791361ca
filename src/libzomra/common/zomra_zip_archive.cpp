#include "libzomra/common/zomra_zip_archive.h"

#include <zomra/file/File.h>
#include <zomra/log/Log.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace zomra {
namespace {

constexpr qint64 kBlockSize = 8192;

// One libarchive object, freed with the call that matches how it was made.
class ArchiveHandle
{
public:
    enum Kind { Writer = 0, Reader = 1, DiskWriter = 2 };

    explicit ArchiveHandle(Kind kind)
        : m_kind(kind)
        , m_archive(kind == Reader ? archive_read_new() : kind == Writer ? archive_write_new() : archive_write_disk_new())
    {
    }
    ~ArchiveHandle()
    {
        if (!m_archive)
            return;
        if (m_kind == Reader)
            archive_read_free(m_archive);
        else
            archive_write_free(m_archive);
    }
    ArchiveHandle(const ArchiveHandle&) = delete;
    ArchiveHandle& operator=(const ArchiveHandle&) = delete;

    archive* get() const { return m_archive; }
    QString error() const
    {
        const char* text = archive_error_string(m_archive);
        return text ? QString::fromUtf8(text) : QStringLiteral("unknown archive error");
    }

private:
    Kind m_kind;
    archive* m_archive;
};

struct EntryDeleter {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using EntryPtr = std::unique_ptr<archive_entry, EntryDeleter>;

bool addFileToArchive(const ArchiveHandle& writer, const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        log_error() << "Cannot read file: " << path;
        return false;
    }
    const QString name = file::filename(path);
    const qint64 size = info.size();
    log_debug() << "Add file to archive: " << name;

    EntryPtr entry(archive_entry_new());
    archive_entry_update_pathname_utf8(entry.get(), name.toUtf8().constData());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_mtime(entry.get(), info.lastModified().toSecsSinceEpoch(), 0);
    archive_entry_set_size(entry.get(), size);
    if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK) {
        log_error() << "Error while writing header for file: " << path;
        return false;
    }

    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        log_error() << "Error while opening file: " << path;
        return false;
    }
    QByteArray block(static_cast<int>(kBlockSize), '\0');
    qint64 sent = 0;
    while (sent < size) {
        const qint64 n = in.read(block.data(), std::min(size - sent, kBlockSize));
        if (n <= 0)
            break;
        if (archive_write_data(writer.get(), block.constData(), static_cast<size_t>(n)) < 0) {
            log_error() << "Error while writing archive: " << path;
            return false;
        }
        sent += n;
    }
    // A file that shrank or failed while being read would leave the entry
    // shorter than its header says.
    if (sent != size || in.error() != QFileDevice::NoError) {
        log_error() << "Error while reading file: " << path;
        return false;
    }
    return true;
}

// The destination with the links of its existing part resolved: the path
// entries are written under. The part that does not exist yet is appended as
// given; it holds no links yet. Empty stays empty (the current directory).
QString resolvedDestination(const QString& destination)
{
    if (destination.isEmpty())
        return destination;
    QString existing = QDir::cleanPath(QDir(destination).absolutePath());
    QString rest;
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/")) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        rest.prepend(existing.mid(slash));
        existing = slash > 0 ? existing.left(slash) : QStringLiteral("/");
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty())
        return destination;
    return canonical == QLatin1String("/") && !rest.isEmpty() ? rest : canonical + rest;
}

// `name` joined to `dir` with one "/"; `dir` empty: the name alone.
QString joined(const QString& dir, const QString& name)
{
    if (dir.isEmpty())
        return name;
    QString d = dir;
    while (d.size() > 1 && d.endsWith(QLatin1Char('/')))
        d.chop(1);
    return d == QLatin1String("/") ? d + name : d + QLatin1Char('/') + name;
}

// Whether an entry name may be extracted: not absolute, no ".." component,
// and naming something inside the destination, not the destination itself.
bool safeEntryName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || QDir::isAbsolutePath(name))
        return false;
    bool named = false;
    for (const QString& part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return false;
        if (part != QLatin1String("."))
            named = true;
    }
    return named;
}

// Only regular files and folders are created; links, devices, FIFOs and
// sockets are not.
bool extractableType(archive_entry* entry)
{
    const auto type = archive_entry_filetype(entry);
    return (type == AE_IFREG || type == AE_IFDIR) && archive_entry_hardlink(entry) == nullptr
        && archive_entry_symlink(entry) == nullptr;
}

// Copies the data of the current entry; the libarchive status that ended it.
int copyData(const ArchiveHandle& reader, const ArchiveHandle& disk)
{
    for (;;) {
        const void* buffer = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int r = archive_read_data_block(reader.get(), &buffer, &size, &offset);
        if (r == ARCHIVE_EOF)
            return ARCHIVE_OK;
        if (r < ARCHIVE_OK)
            return r;
        const la_ssize_t w = archive_write_data_block(disk.get(), buffer, size, offset);
        if (w < ARCHIVE_OK)
            return static_cast<int>(w);
    }
}

} // namespace

bool writeZip(const QStringList& files, const QString& archivePath)
{
    ArchiveHandle writer(ArchiveHandle::Writer);
    if (archive_write_set_format_zip(writer.get()) != ARCHIVE_OK
        || archive_write_set_options(writer.get(), "zip:hdrcharset=UTF-8") < ARCHIVE_WARN
        || archive_write_open_filename(writer.get(), QFile::encodeName(archivePath).constData()) != ARCHIVE_OK) {
        log_error() << "Cannot write to file: " << archivePath;
        return false;
    }
    for (const QString& f : files)
        if (!addFileToArchive(writer, f))
            return false;
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        log_error() << "Error while writing archive: " << archivePath;
        return false;
    }
    return true;
}

bool readZip(const QString& archivePath, const QString& destination, QStringList* written)
{
    ArchiveHandle reader(ArchiveHandle::Reader);
    ArchiveHandle disk(ArchiveHandle::DiskWriter);
    archive_read_support_format_all(reader.get());
    archive_read_support_filter_all(reader.get());
    // Entry names of zip archives without the UTF-8 flag are taken as UTF-8
    // too, so nothing depends on the process locale.
    archive_read_set_options(reader.get(), "zip:hdrcharset=UTF-8");
    // Entry names are checked before they are joined to the destination,
    // whose links are resolved once here (it may lie under a linked folder);
    // the disk writer then refuses ".." and any link met below it, whether an
    // earlier entry or the disk holds it.
    archive_write_disk_set_options(disk.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    archive_write_disk_set_standard_lookup(disk.get());
    if (written)
        written->clear();
    const QString root = resolvedDestination(destination);

    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 10240) != ARCHIVE_OK) {
        log_error() << reader.error();
        return false;
    }
    bool ok = true;
    for (;;) {
        archive_entry* entry = nullptr;
        int r = archive_read_next_header(reader.get(), &entry);
        if (r == ARCHIVE_EOF) {
            archive_read_close(reader.get());
            if (archive_write_close(disk.get()) < ARCHIVE_WARN) {
                log_error() << disk.error();
                return false;
            }
            return ok;
        }
        if (r < ARCHIVE_OK) {
            log_error() << reader.error();
            if (r < ARCHIVE_WARN)
                return false;
        }
        const char* utf8 = archive_entry_pathname_utf8(entry);
        const QString name = utf8 ? QString::fromUtf8(utf8) : QString::fromLocal8Bit(archive_entry_pathname(entry));
        if (!extractableType(entry) || !safeEntryName(name)) {
            log_warning() << "Skipped archive entry: " << name;
            archive_read_data_skip(reader.get());
            continue;
        }
        archive_entry_update_pathname_utf8(entry, joined(root, name).toUtf8().constData());

        // The entry counts as extracted only when its header, data and
        // completion all succeeded; a failed entry is left out and the call
        // reports failure once the remaining entries are done.
        r = archive_write_header(disk.get(), entry);
        bool entryOk = r >= ARCHIVE_WARN;
        if (r < ARCHIVE_OK)
            log_error() << disk.error();
        if (entryOk && archive_entry_size(entry) > 0) {
            r = copyData(reader, disk);
            if (r < ARCHIVE_OK) {
                log_error() << disk.error();
                if (r < ARCHIVE_WARN)
                    return false;
            }
        }
        r = archive_write_finish_entry(disk.get());
        if (r < ARCHIVE_OK) {
            log_error() << disk.error();
            if (r < ARCHIVE_WARN)
                return false;
        }
        if (entryOk) {
            if (written)
                written->append(joined(destination, name));
        } else {
            ok = false;
        }
    }
}

} // namespace zomra
