#pragma once

#include <memory>

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "result.h"
#include "toolarchive.h"
#include "updatefolder.h"
#include "workerjob.h"

// The tool folder a fetch goes into, with the fetch's own folder inside it.
struct ChosenToolFolder
{
    QString folder; // cleaned
    std::unique_ptr<UpdateFolder> staging;
};

// The first of toolFolders (created where missing) in which a fetch folder can be made. Each
// folder it tries is first rid of the fetch folders that killed programs left there. Where none
// can be used, the reason is a sentence naming each one.
Result<ChosenToolFolder> chooseToolFolder(const QStringList &toolFolders);

// One downloaded release archive and what is to come out of it.
struct ReleaseUnpack
{
    struct Entry
    {
        QString archiveEntry; // a file in the archive, or empty for the whole archive
        QString staged;       // where it is unpacked to
    };

    QString archive;  // the downloaded file
    QString asset;    // its name in the release, and the release's tag, for the reasons
    QString tag;
    // What the archive's digest must be, and whose word that is, for the reason where it is not
    // ("the SHA-256 checksum published with it").
    QCryptographicHash::Algorithm algorithm = QCryptographicHash::Sha256;
    QByteArray digest;
    QString digestSource;
    ToolArchive::Format format = ToolArchive::Format::Zip;
    QList<Entry> entries;
    QStringList programs; // unpacked programs that must be there, made executable
    qint64 maxUnpackedBytes = 0;
};

// Checks the archive against its expected digest, unpacks the entries, removes the archive and
// makes the programs executable. Meant for a WorkerJob: it reads and writes all of the archive,
// and returns soon after stop turns true. A failure's reason is a sentence for the user naming
// the asset and its release; what was unpacked by then is left for the caller's folder removal.
Result<> checkAndUnpack(const ReleaseUnpack &release, const StopFlag &stop);

// A verified tool in the fetch folder, and the place in the tool folder it goes to.
struct ToolMove
{
    QString staged;
    QString placed;
};

// Puts every staged tool into its place, all or none: where one cannot be put in place, those
// already swapped are swapped back, so the tool folder holds exactly what it held before. Each
// replaced tool is left at its staged path (for the fetch folder's removal to take). On failure,
// the reason is the one the first failed swap gave.
Result<> swapAllIn(const QList<ToolMove> &moves);
