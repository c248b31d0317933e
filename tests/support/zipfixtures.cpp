#include "zipfixtures.h"

#include <algorithm>

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>

#include <archive.h>
#include <archive_entry.h>

namespace ZipFixtures {

namespace {
la_ssize_t append(archive *, void *data, const void *buffer, size_t length)
{
    static_cast<QByteArray *>(data)->append(static_cast<const char *>(buffer), qsizetype(length));
    return la_ssize_t(length);
}

int fileType(Entry::Kind kind)
{
    switch (kind) {
    case Entry::Kind::Fifo:
        return AE_IFIFO;
    case Entry::Kind::CharDevice:
        return AE_IFCHR;
    case Entry::Kind::BlockDevice:
        return AE_IFBLK;
    case Entry::Kind::Socket:
        return AE_IFSOCK;
    default:
        return 0;
    }
}

quint16 le16(const QByteArray &zip, qsizetype at)
{
    return quint16(quint8(zip[at])) | quint16(quint8(zip[at + 1])) << 8;
}

// Sets the Unix mode (the high half of the external attributes) of the central directory record
// named path.
void setCentralMode(QByteArray &zip, const QString &path, int mode)
{
    const QByteArray name = path.toUtf8();
    for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4)) {
        const qsizetype nameLength = le16(zip, at + 28);
        if (zip.mid(at + 46, nameLength) != name)
            continue;
        zip[at + 40] = char(mode & 0xff);
        zip[at + 41] = char((mode >> 8) & 0xff);
        return;
    }
    qFatal("zip fixture: no central record for %s", name.constData());
}

// Writes the entries' headers and contents. A zip archive gets a pipe, device or socket as an empty
// file (its central directory says the rest) and no hard link; a tar archive gets each as it is.
void writeEntries(archive *writer, const QList<Entry> &entries, bool zip = true)
{
    for (const Entry &entry : entries) {
        archive_entry *header = archive_entry_new();
        archive_entry_set_pathname_utf8(header, entry.path.toUtf8().constData());
        archive_entry_set_perm(header, entry.mode);
        switch (entry.kind) {
        case Entry::Kind::Fifo:
        case Entry::Kind::CharDevice:
        case Entry::Kind::BlockDevice:
        case Entry::Kind::Socket:
            if (!zip) {
                archive_entry_set_filetype(header, fileType(entry.kind));
                break;
            }
            Q_FALLTHROUGH();
        case Entry::Kind::File:
            archive_entry_set_filetype(header, AE_IFREG);
            archive_entry_set_size(header, entry.content.size());
            break;
        case Entry::Kind::Folder:
            archive_entry_set_filetype(header, AE_IFDIR);
            break;
        case Entry::Kind::Link:
            archive_entry_set_filetype(header, AE_IFLNK);
            archive_entry_set_symlink_utf8(header, entry.linkTarget.toUtf8().constData());
            break;
        case Entry::Kind::HardLink:
            if (zip)
                qFatal("zip fixture: a zip archive holds no hard link (%s)", qPrintable(entry.path));
            archive_entry_set_filetype(header, AE_IFREG);
            archive_entry_set_hardlink_utf8(header, entry.linkTarget.toUtf8().constData());
            break;
        }
        if (archive_write_header(writer, header) != ARCHIVE_OK)
            qFatal("archive fixture: %s", archive_error_string(writer));
        if (entry.kind == Entry::Kind::File && !entry.content.isEmpty())
            archive_write_data(writer, entry.content.constData(), size_t(entry.content.size()));
        archive_entry_free(header);
    }
}

struct LargeZipOutput
{
    QFile file;
    QCryptographicHash sha256{QCryptographicHash::Sha256};
};

la_ssize_t writeOut(archive *, void *data, const void *buffer, size_t length)
{
    auto *out = static_cast<LargeZipOutput *>(data);
    const char *bytes = static_cast<const char *>(buffer);
    out->sha256.addData(QByteArrayView(bytes, qsizetype(length)));
    return out->file.write(bytes, qint64(length)) == qint64(length) ? la_ssize_t(length) : -1;
}
}

QByteArray zip(const QList<Entry> &entries)
{
    QByteArray result;
    archive *writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_set_bytes_in_last_block(writer, 1);
    archive_write_open(writer, &result, nullptr, append, nullptr);
    writeEntries(writer, entries);
    archive_write_close(writer);
    archive_write_free(writer);
    for (const Entry &entry : entries)
        if (const int type = fileType(entry.kind))
            setCentralMode(result, entry.path, type | entry.mode);
    return result;
}

QByteArray tarGz(const QList<Entry> &entries)
{
    QByteArray result;
    archive *writer = archive_write_new();
    archive_write_set_format_pax_restricted(writer);
    archive_write_add_filter_gzip(writer);
    archive_write_set_bytes_in_last_block(writer, 1);
    archive_write_open(writer, &result, nullptr, append, nullptr);
    writeEntries(writer, entries, false);
    archive_write_close(writer);
    archive_write_free(writer);
    return result;
}

QByteArray writeLargeZip(const QString &path, const QList<Entry> &entries, const QString &largeName, qint64 size)
{
    LargeZipOutput out;
    out.file.setFileName(path);
    if (!out.file.open(QIODevice::WriteOnly))
        return {};
    archive *writer = archive_write_new();
    archive_write_set_format_zip(writer);
    // Stored, so that making it costs little and unpacking it writes every byte.
    archive_write_set_format_option(writer, "zip", "compression", "store");
    archive_write_set_bytes_in_last_block(writer, 1);
    archive_write_open(writer, &out, nullptr, writeOut, nullptr);
    writeEntries(writer, entries);

    archive_entry *header = archive_entry_new();
    archive_entry_set_pathname_utf8(header, largeName.toUtf8().constData());
    archive_entry_set_perm(header, 0644);
    archive_entry_set_filetype(header, AE_IFREG);
    archive_entry_set_size(header, size);
    bool written = archive_write_header(writer, header) == ARCHIVE_OK;
    archive_entry_free(header);
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    for (char &byte : block)
        byte = char(QRandomGenerator::global()->generate());
    for (qint64 left = size; written && left > 0; left -= block.size()) {
        const qint64 length = std::min<qint64>(left, block.size());
        written = archive_write_data(writer, block.constData(), size_t(length)) == la_ssize_t(length);
    }
    written = archive_write_close(writer) == ARCHIVE_OK && written;
    archive_write_free(writer);
    return written && out.file.flush() ? out.sha256.result().toHex() : QByteArray();
}

QByteArray toolScript(const QString &versionLine, const QString &body)
{
    return QStringLiteral("#!/bin/sh\nif [ \"$1\" = --version ]; then\n    echo '%1'\n    exit 0\nfi\n%2\n")
        .arg(versionLine, body)
        .toUtf8();
}

QByteArray toolProgram(const QString &versionLine, ToolBehaviour behaviour, const QString &runLog)
{
#ifdef Q_OS_WIN
    QFile fake(QStringLiteral(FAKE_YTDLP));
    if (!fake.open(QIODevice::ReadOnly))
        qFatal("zip fixture: cannot read %s", FAKE_YTDLP);
    const auto escaped = [](QString text) { return text.replace(u'\n', QStringLiteral("\\n")).toUtf8(); };
    QByteArray program = fake.readAll() + "\n--fake-tool--\nFAKE_YTDLP_VERSION=" + escaped(versionLine) + '\n';
    if (!runLog.isEmpty())
        program += "FAKE_YTDLP_LOG=" + escaped(runLog) + '\n';
    switch (behaviour) {
    case ToolBehaviour::Quiet:
        return program + "FAKE_YTDLP_MODE=exit\nFAKE_YTDLP_EXIT=0\nFAKE_YTDLP_STDERR=\n";
    case ToolBehaviour::WhereIsDeno:
        return program + "FAKE_YTDLP_MODE=where-is-deno\nFAKE_YTDLP_STDERR=\n";
    case ToolBehaviour::FailsNamingDeno:
        return program + "FAKE_YTDLP_MODE=fails-naming-deno\nFAKE_YTDLP_STDERR=\n";
    case ToolBehaviour::Broken:
        break;
    }
    return program + "FAKE_YTDLP_MODE=broken\nFAKE_YTDLP_EXIT=1\nFAKE_YTDLP_STDERR=cannot start\\n\n";
#else
    const QString logged = runLog.isEmpty() ? QString() : QStringLiteral("echo \"$*\" >> '%1'\n").arg(runLog);
    switch (behaviour) {
    case ToolBehaviour::Quiet:
    case ToolBehaviour::WhereIsDeno:
        break;
    case ToolBehaviour::FailsNamingDeno:
        return QStringLiteral("#!/bin/sh\n%2if [ \"$1\" = --version ]; then echo '%1'; exit 0; fi\n"
                              "echo \"ERROR: deno is $(command -v deno)\" >&2\nexit 1\n")
            .arg(versionLine, logged)
            .toUtf8();
    case ToolBehaviour::Broken:
        return QStringLiteral("#!/bin/sh\n%1echo 'cannot start' >&2\nexit 1\n").arg(logged).toUtf8();
    }
    return QStringLiteral("#!/bin/sh\n%3if [ \"$1\" = --version ] || [ \"$1\" = -version ]; then\n    echo '%1'\n    exit 0\nfi\n%2\n")
        .arg(versionLine, behaviour == ToolBehaviour::WhereIsDeno ? QStringLiteral("command -v deno") : QString(), logged)
        .toUtf8();
#endif
}

} // namespace ZipFixtures
