/*
 * Finds a zip's central directory from the end record in the file's tail, going through the Zip64
 * records where that record's fields are saturated, then walks it entry by entry collecting the
 * pipes. le() and le64() read the little-endian fields, and a missing or short record gives an
 * empty list.
 */
#include "zipdirectory.h"

#include <algorithm>

#include <archive_entry.h>

namespace {

// Reads size bytes, lowest first: bytes 34 12 with size 2 give 0x1234.
quint32 le(const QByteArray &bytes, qsizetype at, int size)
{
    quint64 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | quint8(bytes[at + i]);
    return quint32(value);
}

quint64 le64(const QByteArray &bytes, qsizetype at)
{
    return quint64(le(bytes, at + 4, 4)) << 32 | le(bytes, at, 4);
}

} // namespace

QStringList zipPipeEntries(QFile &file)
{
    constexpr qint64 maxDirectoryBytes = 64LL * 1024 * 1024;
    // The fixed 22-byte end record plus the longest comment a zip can carry after it.
    const qint64 tail = std::min<qint64>(file.size(), 22 + 0xFFFF);
    if (!file.seek(file.size() - tail))
        return {};
    const QByteArray end = file.read(tail);
    const qsizetype record = end.lastIndexOf("PK\x05\x06");
    if (record < 0 || end.size() - record < 22)
        return {};
    quint64 directorySize = le(end, record + 12, 4);
    quint64 directoryAt = le(end, record + 16, 4);
    if (directorySize == 0xFFFFFFFF || directoryAt == 0xFFFFFFFF) {
        // Zip64: the locator just before points to the record with the full figures.
        if (record < 20 || end.mid(record - 20, 4) != "PK\x06\x07" || !file.seek(qint64(le64(end, record - 12))))
            return {};
        const QByteArray zip64 = file.read(56);
        if (zip64.size() < 56 || !zip64.startsWith("PK\x06\x06"))
            return {};
        directorySize = le64(zip64, 40);
        directoryAt = le64(zip64, 48);
    }
    if (directorySize > quint64(maxDirectoryBytes) || !file.seek(qint64(directoryAt)))
        return {};
    const QByteArray directory = file.read(qint64(directorySize));
    QStringList pipes;
    for (qsizetype at = 0; at + 46 <= directory.size() && directory.mid(at, 4) == "PK\x01\x02";) {
        const qsizetype nameLength = le(directory, at + 28, 2);
        // A version-made-by high byte of 3 means Unix, whose mode fills the upper 16 bits of the
        // external attributes.
        const bool unixMode = quint8(directory[at + 5]) == 3;
        if (unixMode && (le(directory, at + 38, 4) >> 16 & AE_IFMT) == AE_IFIFO)
            pipes += QString::fromUtf8(directory.mid(at + 46, nameLength));
        // Skips the name, extra field and comment: lengths of 8, 24 and 0 advance 78 bytes.
        at += 46 + nameLength + le(directory, at + 30, 2) + le(directory, at + 32, 2);
    }
    return pipes;
}
