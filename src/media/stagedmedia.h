#pragma once

#include <memory>

#include <QString>

#include "fileplacement.h"
#include "job.h"
#include "result.h"

class StagingFolder;

// What a fetch left in its staging folder once yt-dlp has ended: the download and the file yt-dlp
// made of it, with the video's title, for the check (MediaCheck) and the move into the save
// folder. The staging folder goes, with whatever is still in it, when the last holder lets go;
// where nothing was moved out, the save folder the request made goes too.
class StagedMedia
{
public:
    StagedMedia(std::unique_ptr<StagingFolder> staging, const QString &title);
    ~StagedMedia();

    StagedMedia(const StagedMedia &) = delete;
    StagedMedia &operator=(const StagedMedia &) = delete;

    // Names inside the staging folder, of regular files there; empty where there is none.
    QString downloaded; // before any conversion
    QString finished;   // what yt-dlp finished last: the converted file, or the download itself
    QStringList parts;  // the streams merged into finished, for the check alone: never moved out

    // The path of a name inside the staging folder, as yt-dlp and FFmpeg reach it.
    QString path(const QString &name) const;

    // Moves name into the save folder under the title's name (see StagingFolder::moveOut).
    Result<FilePlacement::Placed> moveOut(const QString &name);

    QString saveFolder() const { return m_saveFolder; }

private:
    std::unique_ptr<StagingFolder> m_staging;
    QString m_title;
    QString m_saveFolder;
    bool m_movedOut = false;
};

// The outcome of a request once the check has judged the files: the finished file moved into the
// save folder where the check passed; otherwise the check's failure, with a whole download kept
// (and said so) where there is one apart from the finished file.
struct SavedMedia
{
    JobResult result;
    QString file;
    FilePlacement::NameKind name = FilePlacement::NameKind::Title;
};
SavedMedia saveChecked(StagedMedia &staged, const JobResult &check, bool downloadWhole);

// The outcome of a fetch that failed, once the check has judged what it downloaded (candidate):
// a whole download is kept and the failure says where; one that is not whole makes the failure
// the site's, whatever yt-dlp made of it.
JobResult keepAfterFailure(StagedMedia &staged, const QString &candidate, const JobResult &fetch, bool whole);
