#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include "childprocess.h"
#include "fetchoptions.h"
#include "failurecauses.h"
#include "fetchtools.h"
#include "job.h"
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
// finished file then moves into the save folder under the title's name, or the first free
// "Title (2).ext", never replacing a file; the staging folder goes with whatever else it holds.
// Files that were in the save folder before are never touched. Ending the fetch early, by
// cancel() or by destroying it, stops yt-dlp with everything it started and removes the staging
// folder; after a failure, a file yt-dlp had finished (say, the audio whose conversion failed)
// is kept in the save folder.
class MediaFetch : public Job
{
    Q_OBJECT

public:
    enum class Stage { LookingUp, Downloading, Converting, Saving };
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

Q_SIGNALS:
    // percent is 0..100, or -1 while it is not known.
    void progress(MediaFetch::Stage stage, int percent);

protected:
    void doCancel() override;
    JobResult cancelledResult() const override;
    void beforeFinished() override;

private:
    void onLine(const QString &line);
    void onProcessFinished(const ProcessResult &result);
    void reportFailure(const ProcessResult &result);
    void failWithDiagnosis();
    bool stopAndRemoveStaging(); // false where yt-dlp or its children could not be ended
    void dropStaging(bool succeeded);
    Result<QString> moveIntoSaveFolder(const QString &name) const;
    void keepFinishedFile();
    void fail(const QString &text, const QString &details = {});

    FetchTools m_tools;
    MessagePresenter &m_messages;
    OutputFormat m_format = OutputFormat::Mp3;
    std::unique_ptr<ChildProcess> m_process;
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
    QString m_savedFile;
    QString m_cancelNote;
    QStringList m_stagingPaths; // the ways yt-dlp may name the staging folder
};
