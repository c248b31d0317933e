#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <QTimer>

#include "audioconversion.h"
#include "childprocess.h"
#include "failurecauses.h"
#include "fetchoptions.h"
#include "job.h"
#include "mediacheck.h"
#include "stagedmedia.h"
#include "streamprogress.h"
#include "toolpaths.h"
#include "ytdlpversionprobe.h"

// Fetches one video into a staging folder of the request's own inside the save folder, through
// one yt-dlp process: the audio road (MP3, WAV) fetches the best audio, which is then converted
// here (AudioConversion); the video road (MP4) takes the highest picture with the best sound,
// merged by FFmpeg into one MP4 without encoding them again (VideoSelection), and a stream that
// comes in pieces (HLS) joined into an MP4. Both roads need FFmpeg in the tools' ffmpegDir and
// fail before yt-dlp starts where it is not there. One object serves one request.
//
// yt-dlp and FFmpeg write only into the staging folder, so nothing the save folder held before can
// be seen, resumed, converted, overwritten or deleted by them. What they leave there (staged()) is
// checked and moved into the save folder by the request (see MediaCheck and StagedMedia). Ending
// the fetch early, by cancel(), abandon() or by destroying it, stops yt-dlp with everything it
// started, or every FFmpeg of the conversion; the staging folder goes once they have.
class MediaFetch : public Job
{
    Q_OBJECT

public:
    // Stalled: the site stopped sending in the middle of the download, and yt-dlp waits for it and
    // tries again; Downloading follows where it sends again.
    enum class Stage { LookingUp, Downloading, Stalled, Converting, Checking, Saving };
    Q_ENUM(Stage)

    // The request's inputs, passed on as typed. versions, where given, learns yt-dlp's version
    // beside the download, for the outdated-yt-dlp hint under failures that a newer yt-dlp may
    // mend; it must outlive this object.
    MediaFetch(const ToolPaths &tools, const QString &url, const QString &output_folder,
               const QString &output_format, YtDlpVersionProbe *versions = nullptr, QObject *parent = nullptr);
    ~MediaFetch() override;

    // result() then tells whether the file asked for is in the staging folder, and why not (a cover
    // that could not be put into the saved file fails nothing: the file is saved without one);
    // cancel() ends a running fetch at once, as cancelled; after yt-dlp has already failed, that
    // failure stands and is reported without further ado.
    void start() override;

    // After finished(): what yt-dlp left in the staging folder, for the check and the move; null
    // where it left nothing.
    std::shared_ptr<StagedMedia> staged() const { return m_staged; }

    // What the check is to look for in it.
    MediaCheck::Road road() const { return m_format == OutputFormat::Mp4 ? MediaCheck::Road::Video : MediaCheck::Road::Audio; }

    // Why it failed, where yt-dlp's words told; after finished().
    std::optional<FailureCauses::Diagnosis> diagnosis() const { return m_diagnosis; }

    // After a success: what the user must know of the file beyond that it was saved (that the
    // site's best picture could not go into an MP4, say); empty where nothing.
    QString note() const { return m_note; }

    // A JavaScript runtime yt-dlp can use was found (see ToolReadiness): a challenge it still
    // leaves unsolved is then yt-dlp's to mend. Before start().
    void setUsableRuntime(bool usable) { m_usableRuntime = usable; }

    // How long the download may go without a byte before the site is said to have stopped.
    static constexpr int stallNoticeMs = 5000;

Q_SIGNALS:
    // percent is 0..100, or -1 while it is not known.
    void progress(MediaFetch::Stage stage, int percent);

protected:
    void doCancel() override;
    JobResult cancelledResult() const override;

private:
    void onLine(const QString &line);
    void onStalled();
    void onProcessFinished(const ProcessResult &result);
    void convert(const QString &cover);
    static MediaCheck::OutOfRoom outOfRoomWhileConverting(const QString &stagingPath, const QString &downloaded);
    void reportFailure(const ProcessResult &result);
    void failWithDiagnosis();
    void stop();
    void fail(const QString &text, const QString &details = {});

    ToolPaths m_tools;
    QString m_url;
    QString m_outputFolder;
    QString m_outputFormat;
    YtDlpVersionProbe *m_versions;
    OutputFormat m_format = OutputFormat::Mp3;
    std::unique_ptr<ChildProcess> m_process;
    QTimer m_stall;
    int m_downloadPercent = -1; // the furthest reached, or -1 while not known
    StreamProgress m_streams;
    QString m_note;
    QString m_liveStatus;
    bool m_usableRuntime = false;
    std::optional<FailureCauses::Diagnosis> m_diagnosis;
    struct
    {
        QString told; // yt-dlp's own error lines
        bool crashed = false;
        int exitCode = 0;
        bool waitingForVersion = false;
        MediaCheck::OutOfRoom outOfRoom = MediaCheck::OutOfRoom::No;
    } m_failure;
    QString m_saveFolder; // absolute and clean
    std::unique_ptr<StagingFolder> m_staging; // while yt-dlp runs
    std::shared_ptr<StagedMedia> m_staged;    // once it has ended
    QString m_title;
    MediaTags m_tags;
    QString m_coverFile; // as yt-dlp reported it
    QString m_downloadedFile; // as yt-dlp reported them: before any conversion
    QString m_finishedFile;   // and after it
    QStringList m_partFiles;  // the streams merged into the finished file
    QString m_cancelNote;
    QStringList m_stagingPaths; // the ways yt-dlp may name the staging folder
};
