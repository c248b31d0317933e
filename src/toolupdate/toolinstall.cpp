/*
 * Readies a fetched tool and puts it in place. chooseToolFolder() picks the first usable tool
 * folder together with its staging UpdateFolder. checkAndUnpack() compares the downloaded
 * archive's digest with the expected one and unpacks its entries to their staged paths.
 * swapAllIn() moves each staged path to its place, undoing earlier moves when a later one fails. A
 * StopFlag can end digesting or unpacking, as a failure.
 */
#include "toolinstall.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "toolarchive.h"
#include "toolswap.h"

// Folders are tried in the given order, and the first that mkpath() can make and whose
// UpdateFolder is valid wins. Each failing folder adds a reason, giving "…tool folder A (reason),
// nor into B (reason)."
Result<ChosenToolFolder> chooseToolFolder(const QStringList &toolFolders)
{
    QStringList refusals;
    for (const QString &folder : toolFolders) {
        if (!QDir().mkpath(folder)) {
            const QFileInfo taken(folder);
            refusals += QStringLiteral("%1 (%2)").arg(QDir::toNativeSeparators(folder),
                                                      taken.exists() && !taken.isDir()
                                                          ? QStringLiteral("a file is in its place")
                                                          : QStringLiteral("it cannot be created"));
            continue;
        }
        // What a fetch killed half-way left here goes now that no one owns it.
        UpdateFolder::removeLeftovers(folder);
        auto staging = std::make_unique<UpdateFolder>(folder);
        if (!staging->isValid()) {
            refusals += QStringLiteral("%1 (%2)").arg(QDir::toNativeSeparators(folder), staging->errorString());
            continue;
        }
        // The folder comes back cleaned, and the caller takes ownership of the staging folder.
        return Result<ChosenToolFolder>(ChosenToolFolder{QDir::cleanPath(folder), std::move(staging)});
    }
    return failure(refusals.isEmpty()
                                                 ? QStringLiteral("No tool folder is set.")
                                                 : QStringLiteral("Clipwarden cannot write into its tool folder %1.")
                                                       .arg(refusals.join(QStringLiteral(", nor into "))));
}

namespace {

constexpr qint64 hashBlockSize = 1024 * 1024;

QString stoppedText()
{
    return QStringLiteral("Checking the archive was stopped.");
}

// The file's digest; a reason where it could not be read through.
Result<QByteArray> digestOf(const QString &path, QCryptographicHash::Algorithm algorithm, const StopFlag &stop)
{
    QFile file(path);
    const auto unreadable = [&file, &path] {
        return failure(QStringLiteral("%1 could not be read back: %2.")
                                               .arg(QDir::toNativeSeparators(path), file.errorString()));
    };
    if (!file.open(QIODevice::ReadOnly))
        return unreadable();
    QCryptographicHash hash(algorithm);
    QByteArray block(hashBlockSize, Qt::Uninitialized);
    // The stop flag is checked before each 1 MiB block, so stopping waits for at most one read.
    for (;;) {
        if (stop.load())
            return failure(stoppedText());
        const qint64 got = file.read(block.data(), block.size());
        if (got < 0)
            return unreadable();
        if (got == 0)
            break;
        hash.addData(QByteArrayView(block.constData(), got));
    }
    return Result<QByteArray>(hash.result());
}

} // namespace

Result<> checkAndUnpack(const ReleaseUnpack &release, const StopFlag &stop)
{
    const Result<QByteArray> hash = digestOf(release.archive, release.algorithm, stop);
    if (!hash)
        return failure(hash.error());
    // hash.result() gives raw bytes, so release.digest must be raw too, not hex. An empty digest
    // is refused rather than compared.
    if (release.digest.isEmpty() || hash.value() != release.digest)
        return failure(QStringLiteral("%1 of release %2 does not match %3, so it was not used.")
                           .arg(release.asset, release.tag, release.digestSource));

    Result<> unpacked;
    // Entries unpack in order, and the loop ends at the first failure, which stays in unpacked.
    for (qsizetype i = 0; i < release.entries.size() && unpacked; ++i) {
        const ReleaseUnpack::Entry &entry = release.entries[i];
        unpacked = entry.archiveEntry.isEmpty()
            ? ToolArchive::unpackAll(release.archive, entry.staged, release.maxUnpackedBytes, &stop)
            : ToolArchive::unpackOne(release.archive, release.format, entry.archiveEntry, entry.staged,
                                     release.maxUnpackedBytes, &stop);
    }
    // The archive is removed once unpacking has been tried, whether it succeeded or not.
    QFile::remove(release.archive);
    if (!unpacked)
        return failure(
            QStringLiteral("%1 of release %2 was not used. %3").arg(release.asset, release.tag, unpacked.error()));

    for (const QString &program : release.programs) {
        const QFileInfo programInfo(program);
        // isFile() follows links, so isSymLink() is checked too: each program must be a regular
        // file itself.
        if (!programInfo.isFile() || programInfo.isSymLink())
            return failure(QStringLiteral("%1 of release %2 holds no program %3.")
                                         .arg(release.asset, release.tag, programInfo.fileName()));
        // An archive packed where files have no Unix modes still gives a program that runs.
        QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner | QFile::ExeUser
                                           | QFile::ExeGroup | QFile::ExeOther);
    }
    return Result<>();
}

Result<> swapAllIn(const QList<ToolMove> &moves)
{
    struct Done
    {
        ToolMove move;
        // Whether something stood at placed before, which decides how the move is undone.
        bool hadOld;
    };
    QList<Done> done;
    for (const ToolMove &move : moves) {
        const QFileInfo old(move.placed);
        // A dangling link counts as an old tool too, though exists() is false for it.
        const bool hadOld = old.exists() || old.isSymLink();
        const Result<> swapped = swapTool(move.staged, move.placed);
        if (swapped) {
            done += Done{move, hadOld};
            continue;
        }
        // A swap undoes itself; a move into an empty place is undone by the move back. Where an
        // undo fails too, nothing better is left to do: the first failure is what the user reads.
        for (auto back = done.crbegin(); back != done.crend(); ++back) {
            // For moves A, B, C where C fails, B is undone and then A. One that had an old tool is
            // swapped again; one that had none moves back to its staged path.
            if (back->hadOld)
                static_cast<void>(swapTool(back->move.staged, back->move.placed));
            else
                static_cast<void>(swapTool(back->move.placed, back->move.staged));
        }
        return swapped;
    }
    return Result<>();
}
