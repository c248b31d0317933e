#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <QTimer>

#include "childprocess.h"
#include "fetchoptions.h"
#include "failurecauses.h"
#include "fetchtools.h"
#include "job.h"
#include "mediacheck.h"
#include "stagingfolder.h"
#include "ytdlpversionprobe.h"

class MessagePresenter;

// Fetches one video into a folder through one yt-dlp process: the audio road (MP3, WAV) has
// FFmpeg convert the best audio; the video road (MP4) saves the highest-resolution complete MP4
// stream unchanged, one that comes in pieces (HLS) joined into an MP4 by FFmpeg. Both roads need
// FFmpeg in the tools' ffmpegDir and fail before yt-dlp starts where it is not there. One object
// serves one request.
//
// yt-dlp writes only into a staging folder of the request's own inside the save folder. The
// finished file is checked (MediaCheck): only a whole file is called saved. It then moves into the
// save folder under the title's name, or the first free "Title (2).ext", never replacing a file,
// with a plainer name where the disk refuses the title's; the staging folder goes with whatever
// else it holds. Files that were in the save folder before are never touched. Ending the fetch
// early, by cancel() or by destroying it, stops yt-dlp with everything it started and removes the
// staging folder. Where the conversion failed or fell short, a whole download is kept in the save
// folder and the failure says so; a download that is not whole is never kept.
class MediaFetch : public Job
{
    Q_OBJECT

public:
    // Stalled: the site stopped sending in the middle of the download, and yt-dlp waits for it and
    // tries again; Downloading follows where it sends again.
    enum class Stage { LookingUp, Downloading, Stalled, Converting, Checking, Saving };
    Q_ENUM(Stage)

    // versions, where given, learns yt-dlp's version beside the download, for the outdated-yt-dlp
    // hint under failures that a newer yt-dlp may mend. It must outlive this object.
    MediaFetch(const FetchTools &tools, MessagePresenter &messages, YtDlpVersionProbe *versions = nullptr,
               QObject *parent = nullptr);
    ~MediaFetch() override;

    // Starts the fetch and returns at once; finished() follows exactly once, from the event loop.
    // result() then tells whether the file is in the folder, and why not. The video road shows
    // its "Download Complete" box before finished().
    //
    // cancel() ends a running fetch at once, as cancelled; after yt-dlp has already failed, that
    // failure stands and is reported without further ado.
    void download_video(const QString &url, const QString &output_folder, const QString &output_format);

    // Why it failed, where yt-dlp's words told; after finished().
    std::optional<FailureCauses::Diagnosis> diagnosis() const { return m_diagnosis; }

    // The file in the save folder, once the fetch has succeeded.
    QString savedFile() const { return m_savedFile; }
    // Which name it got: another than the title's where the save folder's disk refused that.
    FilePlacement::NameKind savedName() const { return m_savedName; }

    // How long the download may go without a byte before the site is said to have stopped.
    static constexpr int stallNoticeMs = 5000;

Q_SIGNALS:
    // percent is 0..100, or -1 while it is not known.
    void progress(MediaFetch::Stage stage, int percent);

protected:
    void doCancel() override;
    JobResult cancelledResult() const override;
    void beforeFinished() override;

private:
    void onLine(const QString &line);
    void onStalled();
    void onProcessFinished(const ProcessResult &result);
    MediaCheck::OutOfRoom outOfRoomWhileConverting() const;
    void check(const MediaCheck::Files &files);
    void onChecked();
    void onDownloadChecked();
    void reportFailure();
    void failWithDiagnosis();
    bool stopAndRemoveStaging(); // false where yt-dlp or its children could not be ended
    void dropStaging(bool succeeded);
    QString stagedPath(const QString &name) const;
    Result<FilePlacement::Placed> moveIntoSaveFolder(const QString &name) const;
    void keepDownload(const QString &name);
    void fail(const QString &text, const QString &details = {});

    FetchTools m_tools;
    MessagePresenter &m_messages;
    OutputFormat m_format = OutputFormat::Mp3;
    std::unique_ptr<ChildProcess> m_process;
    std::unique_ptr<MediaCheck> m_check;
    ProcessResult m_processResult;
    QTimer m_stall;
    YtDlpVersionProbe *m_versions;
    QString m_url;
    std::optional<FailureCauses::Diagnosis> m_diagnosis;
    struct
    {
        QString told; // yt-dlp's own error lines
        bool crashed = false;
        int exitCode = 0;
        bool waitingForVersion = false;
    } m_failure;
    QString m_saveFolder; // absolute and clean
    std::unique_ptr<StagingFolder> m_staging;
    QString m_title;
    QString m_downloadedFile; // in the staging folder, before any conversion
    QString m_finishedFile;   // in the staging folder, after it
    QString m_finishedName;   // their names there, once yt-dlp has ended
    QString m_downloadedName;
    QString m_savedFile;
    FilePlacement::NameKind m_savedName = FilePlacement::NameKind::Title;
    QString m_keptNote;       // where a whole download was kept after a failure
    bool m_downloadIncomplete = false;
    MediaCheck::OutOfRoom m_outOfRoom = MediaCheck::OutOfRoom::No;
    QString m_cancelNote;
    QStringList m_stagingPaths; // the ways yt-dlp may name the staging folder
};
