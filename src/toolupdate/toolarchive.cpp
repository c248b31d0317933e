#include "toolarchive.h"

#include <cerrno>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>

#include "systemerror.h"
#include "zipdirectory.h"

namespace {

constexpr qint64 blockSize = 64 * 1024;
// Far more than any tool's release holds (yt-dlp's has a few thousand): an archive beyond it is
// taken for a trap, not unpacked to the end.
constexpr int maxEntries = 20000;

// libarchive reads through QFile so that every platform's file names work the same way. For a zip
// archive, the seekable reader is used because only the central directory holds an entry's Unix
// mode, which is what marks a symbolic link.
struct Source
{
    QFile file;
    QByteArray block;
};

la_ssize_t readBlock(archive *, void *data, const void **buffer)
{
    auto *source = static_cast<Source *>(data);
    source->block.resize(blockSize);
    const qint64 got = source->file.read(source->block.data(), blockSize);
    *buffer = source->block.constData();
    return got < 0 ? ARCHIVE_FATAL : got;
}

la_int64_t seekTo(archive *, void *data, la_int64_t offset, int whence)
{
    QFile &file = static_cast<Source *>(data)->file;
    qint64 position = offset;
    if (whence == SEEK_CUR)
        position += file.pos();
    else if (whence == SEEK_END)
        position += file.size();
    if (position < 0 || !file.seek(position))
        return ARCHIVE_FATAL;
    return position;
}

struct ArchiveFree
{
    void operator()(archive *a) const { archive_read_free(a); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveFree>;

QString archiveError(archive *a)
{
    const char *text = archive_error_string(a);
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("it is damaged or not an archive of its kind");
}

QString unreadable(archive *a)
{
    return QStringLiteral("The archive could not be read: %1.").arg(archiveError(a));
}

QString unsafe(const QString &name)
{
    return QStringLiteral("The archive holds \"%1\", which could reach outside the folder it is "
                          "unpacked into.")
        .arg(name);
}

// A folder that mkpath() could not make, with the cause where the system gave one (errno set to 0
// before).
QString folderFailure(const QString &path)
{
    const int cause = errno;
    const QString folder = QDir::toNativeSeparators(path);
    if (cause == 0)
        return QStringLiteral("The folder %1 could not be made.").arg(folder);
    return QStringLiteral("The folder %1 could not be made: %2.").arg(folder, systemErrorText(cause));
}

QString tooLarge(qint64 maxBytes)
{
    return QStringLiteral("The archive unpacks to more than %1.")
        .arg(QLocale().formattedDataSize(maxBytes, 0, QLocale::DataSizeTraditionalFormat));
}

// The entry's path as plain names below the destination; nothing where it would not stay there.
// libarchive already reads '\\' in a zip entry's name as '/'; a ':' would name a drive or a
// stream on Windows.
std::optional<QStringList> safePath(const QString &name)
{
    if (name.startsWith(u'/') || name.contains(u':'))
        return std::nullopt;
    QStringList parts;
    for (const QString &part : name.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".")
            continue;
        if (part == u"..")
            return std::nullopt;
        parts += part;
    }
    return parts;
}

// A link's target may climb out of the link's own folder with leading ".." steps, as long as it
// stays inside the destination, and then only descend: a ".." after a name could climb out of
// wherever another link leads. A target is the link's content, which nobody rewrites: a '\\'
// or ':' in it would be a separator or a drive on Windows.
bool isSafeLinkTarget(const QStringList &linkPath, const QString &target)
{
    if (target.isEmpty() || target.startsWith(u'/') || target.contains(u'\\') || target.contains(u':'))
        return false;
    qsizetype climbs = 0;
    bool descended = false;
    for (const QString &part : target.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".")
            continue;
        if (part == u"..") {
            if (descended)
                return false;
            ++climbs;
        } else {
            descended = true;
        }
    }
    return climbs <= linkPath.size() - 1;
}

std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(QDir::toNativeSeparators(path).toStdU16String());
}

class Reader
{
public:
    Reader(const QString &archivePath, ToolArchive::Format format, qint64 maxBytes, const std::atomic_bool *stop)
        : m_archive(archive_read_new())
        , m_format(format)
        , m_maxBytes(maxBytes)
        , m_stop(stop)
    {
        m_source.file.setFileName(archivePath);
    }

    Result<> open()
    {
        if (!m_source.file.open(QIODevice::ReadOnly))
            return failure(QStringLiteral("The archive could not be opened: %1.").arg(m_source.file.errorString()));
        archive *a = m_archive.get();
        if (m_format == ToolArchive::Format::Zip) {
            // A tar archive says what a pipe is; a zip archive says it only in its central directory.
            m_pipes = zipPipeEntries(m_source.file);
            if (!m_source.file.seek(0))
                return failure(QStringLiteral("The archive could not be read: %1.").arg(m_source.file.errorString()));
            archive_read_support_format_zip_seekable(a);
        } else {
            archive_read_support_filter_gzip(a);
            archive_read_support_format_tar(a);
        }
        archive_read_set_read_callback(a, readBlock);
        archive_read_set_seek_callback(a, seekTo);
        archive_read_set_callback_data(a, &m_source);
        if (archive_read_open1(a) != ARCHIVE_OK)
            return failure(unreadable(a));
        return Result<>();
    }

    // The entries that are pipes, which libarchive yields as plain files.
    QStringList pipes() const { return m_pipes; }

    // False at the end of the archive; a damaged archive sets error.
    bool next(archive_entry **entry, QString *error)
    {
        if (stopped()) {
            *error = stoppedText();
            return false;
        }
        if (++m_entries > maxEntries) {
            *error = QStringLiteral("The archive holds more than %1 entries, more than any tool's release.")
                         .arg(QLocale().toString(maxEntries));
            return false;
        }
        const int status = archive_read_next_header(m_archive.get(), entry);
        if (status == ARCHIVE_EOF)
            return false;
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            *error = unreadable(m_archive.get());
            return false;
        }
        return true;
    }

    // Writes the current entry's content to path, counting it against the limit.
    Result<> writeData(const QString &path, bool executable)
    {
        QFile out(path);
        const auto failed = [&out, &path](int cause) {
            return failure(QStringLiteral("Unpacking %1 failed: %2.")
                                         .arg(QDir::toNativeSeparators(path), fileFailureText(out, cause)));
        };
        // Unbuffered, so that a failing write says so at once, with the system's error number.
        errno = 0;
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return failed(errno);
        QByteArray buffer(blockSize, Qt::Uninitialized);
        for (;;) {
            if (stopped())
                return failure(stoppedText());
            const la_ssize_t got = archive_read_data(m_archive.get(), buffer.data(), buffer.size());
            if (got == 0)
                break;
            if (got < 0)
                return failure(unreadable(m_archive.get()));
            m_unpacked += got;
            if (m_unpacked > m_maxBytes)
                return failure(tooLarge(m_maxBytes));
            // A short write is retried: only a write that fails outright leaves errno with its cause.
            for (qint64 written = 0; written < got;) {
                errno = 0;
                const qint64 wrote = out.write(buffer.constData() + written, got - written);
                if (wrote <= 0)
                    return failed(errno);
                written += wrote;
            }
        }
        // Whatever modes the archive gives, nothing becomes set-user-ID or writable by others.
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser
            | QFile::ReadGroup | QFile::ReadOther;
        if (executable)
            permissions |= QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
        out.setPermissions(permissions);
        return Result<>();
    }

private:
    bool stopped() const { return m_stop && m_stop->load(); }
    static QString stoppedText() { return QStringLiteral("Unpacking was stopped."); }

    ArchiveReader m_archive;
    ToolArchive::Format m_format;
    Source m_source;
    qint64 m_maxBytes;
    const std::atomic_bool *m_stop;
    qint64 m_unpacked = 0;
    int m_entries = 0;
    QStringList m_pipes;
};

QString notAFile(const QString &name)
{
    return QStringLiteral("The archive holds \"%1\", which is neither a file, a folder nor a link.").arg(name);
}

QString pathOf(archive_entry *entry)
{
    const char *name = archive_entry_pathname_utf8(entry);
    return name ? QString::fromUtf8(name) : QString();
}

bool isExecutable(archive_entry *entry)
{
    return (archive_entry_perm(entry) & 0111) != 0;
}

} // namespace

namespace ToolArchive {

Result<> unpackAll(const QString &archivePath, const QString &destination, qint64 maxBytes,
                   const std::atomic_bool *stop)
{
    Reader reader(archivePath, Format::Zip, maxBytes, stop);
    if (Result<> opened = reader.open(); !opened)
        return opened;
    if (!reader.pipes().isEmpty())
        return failure(notAFile(reader.pipes().constFirst()));
    const QDir root(destination);
    if (root.exists() || !QDir().mkpath(destination))
        return failure(QStringLiteral("The folder %1 could not be made afresh.").arg(QDir::toNativeSeparators(destination)));

    QSet<QString> links;
    archive_entry *entry = nullptr;
    QString error;
    while (reader.next(&entry, &error)) {
        const QString name = pathOf(entry);
        const auto parts = safePath(name);
        if (name.isEmpty() || !parts)
            return failure(unsafe(name));
        const auto type = archive_entry_filetype(entry);
        if (parts->isEmpty() && type == AE_IFDIR)
            continue; // the destination itself
        if (parts->isEmpty())
            return failure(unsafe(name));

        // Nothing is written through a link the archive made, nor onto one.
        for (qsizetype depth = 1; depth <= parts->size(); ++depth)
            if (links.contains(parts->first(depth).join(u'/')))
                return failure(unsafe(name));

        const QString relative = parts->join(u'/');
        const QString path = root.filePath(relative);
        if (type == AE_IFDIR) {
            errno = 0;
            if (!QDir().mkpath(path))
                return failure(folderFailure(path));
            continue;
        }
        if (type != AE_IFREG && type != AE_IFLNK)
            return failure(notAFile(name));
        const QFileInfo existing(path);
        if (existing.exists() || existing.isSymLink())
            return failure(QStringLiteral("The archive holds \"%1\" twice.").arg(name));
        errno = 0;
        if (!QDir().mkpath(existing.absolutePath()))
            return failure(folderFailure(existing.absolutePath()));

        if (type == AE_IFREG) {
            if (Result<> written = reader.writeData(path, isExecutable(entry)); !written)
                return written;
            continue;
        }

        const char *rawTarget = archive_entry_symlink_utf8(entry);
        const QString target = rawTarget ? QString::fromUtf8(rawTarget) : QString();
        if (!isSafeLinkTarget(*parts, target))
            return failure(unsafe(name + QStringLiteral(" -> ") + target));
        std::error_code linkError;
        std::filesystem::create_symlink(fsPath(target), fsPath(path), linkError);
        if (linkError)
            return failure(QStringLiteral("Unpacking the link %1 failed: %2.")
                               .arg(QDir::toNativeSeparators(path), QString::fromStdString(linkError.message())));
        links.insert(relative);
    }
    // The end of the archive, or the reason it could not be read further.
    if (!error.isEmpty())
        return failure(error);
    return {};
}

Result<> unpackOne(const QString &archivePath, Format format, const QString &entryName,
                   const QString &destinationFile, qint64 maxBytes, const std::atomic_bool *stop)
{
    Reader reader(archivePath, format, maxBytes, stop);
    if (Result<> opened = reader.open(); !opened)
        return opened;

    // The name as it stands: another spelling of the same path ("./deno", "package//deno") is
    // another entry.
    archive_entry *entry = nullptr;
    QString error;
    while (reader.next(&entry, &error)) {
        if (pathOf(entry) != entryName)
            continue;
        if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry)
            || reader.pipes().contains(entryName))
            return failure(QStringLiteral("The archive's %1 is not a plain file.").arg(entryName));
        return reader.writeData(destinationFile, isExecutable(entry));
    }
    if (!error.isEmpty())
        return failure(error);
    return failure(QStringLiteral("The archive holds no %1.").arg(entryName));
}

} // namespace ToolArchive
