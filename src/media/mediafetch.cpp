#include "mediafetch.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

#include "failurecauses.h"
#include "fileplacement.h"
#include "messagepresenter.h"
#include "ytdlpoutput.h"
#include "ytdlpversion.h"

namespace {

QString codecName(OutputFormat format)
{
    return format == OutputFormat::Wav ? QStringLiteral("wav") : QStringLiteral("mp3");
}

QString missingYtDlpText()
{
    return QStringLiteral(
        "yt-dlp, the program that fetches the media, was not found. Install it (on Debian or "
        "Ubuntu: sudo apt install yt-dlp), or put the yt-dlp program into the _internal folder "
        "beside Clipwarden.");
}

QString missingFfmpegText(OutputFormat format, const QString &ffmpegDir)
{
    const QString task = format == OutputFormat::Mp4 ? QStringLiteral("puts the video into its MP4 file")
                                                     : QStringLiteral("converts the audio");
    return QStringLiteral(
               "FFmpeg, the program that %1, was not found in %2. Install it (on "
               "Debian or Ubuntu: sudo apt install ffmpeg) and copy or link its ffmpeg and ffprobe "
               "programs into that folder.")
        .arg(task, ffmpegDir);
}

} // namespace

MediaFetch::MediaFetch(const FetchTools &tools, MessagePresenter &messages, YtDlpVersionProbe *versions,
                       QObject *parent)
    : Job(parent)
    , m_tools(tools)
    , m_messages(messages)
    , m_versions(versions)
{
}

MediaFetch::~MediaFetch()
{
    if (m_process)
        stopAndRemoveStaging();
}

void MediaFetch::download_video(const QString &url, const QString &output_folder,
                                const QString &output_format)
{
    setRunning();

    const auto format = parseOutputFormat(output_format);
    if (!format) {
        fail(QStringLiteral("\"%1\" is not a format Clipwarden can save; choose MP3, WAV or MP4.")
                 .arg(output_format));
        return;
    }
    m_format = *format;
    if (m_tools.ytDlp.isEmpty()) {
        fail(missingYtDlpText());
        return;
    }
    // The video road needs FFmpeg too: without it, a stream that comes in pieces (HLS) would be
    // saved as MPEG-TS under an MP4 name.
    if (!m_tools.hasFfmpeg()) {
        fail(missingFfmpegText(m_format, m_tools.ffmpegDir));
        return;
    }

    m_saveFolder = QDir::cleanPath(absoluteOutputFolder(output_folder));
    StagingFolder::removeLeftovers(m_saveFolder);
    Result<std::unique_ptr<StagingFolder>> staging = StagingFolder::create(m_saveFolder);
    if (!staging) {
        fail(staging.reason());
        return;
    }
    m_staging = staging.take();
    m_stagingPaths = {m_staging->path(), m_saveFolder + u'/' + m_staging->name()};
    const QStringList arguments = m_format == OutputFormat::Mp4
        ? videoArguments(url, m_staging->path(), m_tools.ffmpegDir)
        : audioArguments(url, m_staging->path(), codecName(m_format), m_tools.ffmpegDir);

    m_url = url;
    m_process = std::make_unique<ChildProcess>();
    m_process->setProcessEnvironment(m_tools.ytDlpEnvironment());
    connect(m_process.get(), &ChildProcess::stdoutLine, this, &MediaFetch::onLine);
    connect(m_process.get(), &ChildProcess::finished, this, &MediaFetch::onProcessFinished);
    Q_EMIT progress(Stage::LookingUp, -1);
    m_process->start(m_tools.ytDlp, arguments);
    if (m_versions)
        m_versions->start(m_tools.ytDlp);
}

void MediaFetch::doCancel()
{
    if (m_failure.waitingForVersion) {
        // yt-dlp has failed already: that failure stands, without waiting for the version.
        failWithDiagnosis();
        return;
    }
    if (m_process && !stopAndRemoveStaging())
        m_cancelNote = QStringLiteral("yt-dlp or FFmpeg, which it started, could not be ended and may still be "
                                      "running; end them by hand before you download into this folder again.");
}

JobResult MediaFetch::cancelledResult() const
{
    return JobResult::cancellation(m_cancelNote.isEmpty() ? QStringLiteral("The download was cancelled.")
                                                          : QStringLiteral("The download was cancelled. ") + m_cancelNote);
}

bool MediaFetch::stopAndRemoveStaging()
{
    const bool stopped = m_process->stop();
    dropStaging(false);
    return stopped;
}

void MediaFetch::dropStaging(bool succeeded)
{
    if (!m_staging)
        return;
    m_staging->remove();
    // A request that saved nothing leaves no trace, not even the save folder it made.
    if (!succeeded)
        m_staging->removeCreatedFolders();
    m_staging.reset();
}

Result<QString> MediaFetch::moveIntoSaveFolder(const QString &name) const
{
    return m_staging->moveOut(name, FilePlacement::fileStem(m_title), QFileInfo(name).suffix());
}

void MediaFetch::keepFinishedFile()
{
    // What yt-dlp completed before it failed is the user's; its unfinished pieces cannot be
    // resumed from a folder no one will use again, so they go with it.
    for (const QString &file : {m_finishedFile, m_downloadedFile}) {
        const QString name = m_staging->entryName(file);
        if (!name.isEmpty()) {
            // Not told where it fails: yt-dlp's failure is what the user reads, and the file goes
            // with the staging folder.
            static_cast<void>(moveIntoSaveFolder(name));
            break;
        }
    }
}

void MediaFetch::onLine(const QString &line)
{
    const auto event = YtDlpOutput::parseLine(line);
    if (!event)
        return;
    using Kind = YtDlpOutput::Event::Kind;
    switch (event->kind) {
    case Kind::Progress:
        Q_EMIT progress(Stage::Downloading, event->percent);
        break;
    case Kind::Title:
        m_title = event->text;
        break;
    case Kind::Downloaded:
        m_downloadedFile = event->text;
        Q_EMIT progress(m_format == OutputFormat::Mp4 ? Stage::Saving : Stage::Converting, -1);
        break;
    case Kind::Saved:
        m_finishedFile = event->text;
        break;
    }
}

void MediaFetch::onProcessFinished(const ProcessResult &result)
{
    if (!result.succeeded()) {
        keepFinishedFile();
        dropStaging(false);
        reportFailure(result);
        return;
    }
    // yt-dlp can end well without having written anything (a filter, an archive, a skipped
    // video); the user is told of success only for a file that is really there, in place.
    const QString finished = m_staging->entryName(m_finishedFile);
    if (finished.isEmpty()) {
        dropStaging(false);
        fail(QStringLiteral("yt-dlp finished without saving a file into the folder."));
        return;
    }
    const Result<QString> saved = moveIntoSaveFolder(finished);
    dropStaging(saved.ok());
    if (!saved) {
        fail(QStringLiteral("The download finished, but the file could not be put into %1: %2")
                 .arg(QDir::toNativeSeparators(m_saveFolder), saved.reason()));
        return;
    }
    m_savedFile = saved.value();
    emitResult(JobResult::success());
}

void MediaFetch::reportFailure(const ProcessResult &result)
{
    using Status = ProcessResult::Status;
    if (result.status == Status::FailedToStart) {
        fail(QStringLiteral("yt-dlp (%1) could not be started: %2").arg(m_tools.ytDlp, result.errorString));
        return;
    }
    m_failure.told = YtDlpOutput::errorText(result.stderrText);
    // The staging folder is Clipwarden's own business; to the user, yt-dlp wrote into the save folder.
    for (const QString &staging : std::as_const(m_stagingPaths)) {
        m_failure.told.replace(staging, m_saveFolder);
        m_failure.told.replace(QDir::toNativeSeparators(staging), QDir::toNativeSeparators(m_saveFolder));
    }
    m_failure.crashed = result.status == Status::Crashed;
    m_failure.exitCode = result.exitCode;
    if (!m_failure.crashed)
        m_diagnosis = FailureCauses::diagnose(m_failure.told, m_url, YtDlpOutput::warningText(result.stderrText));
    if (m_diagnosis && m_format == OutputFormat::Mp4 && m_diagnosis->cause == FailureCauses::Cause::FormatNotAvailable)
        m_diagnosis->sentence = QStringLiteral("This video has no MP4 version that holds both picture and sound, so "
                                               "it cannot be saved as MP4. Try MP3 or WAV for its sound.");

    // Where a newer yt-dlp may help, say how old this one is; the probe has usually answered by
    // now, as it ran beside the download.
    if (m_diagnosis && m_diagnosis->updateMayHelp && m_versions && !m_versions->isDone()) {
        m_failure.waitingForVersion = true;
        connect(m_versions, &YtDlpVersionProbe::done, this, &MediaFetch::failWithDiagnosis);
        return;
    }
    failWithDiagnosis();
}

void MediaFetch::failWithDiagnosis()
{
    if (m_failure.waitingForVersion) {
        m_failure.waitingForVersion = false;
        disconnect(m_versions, nullptr, this, nullptr);
    }
    QString hint;
    if (m_diagnosis && m_diagnosis->updateMayHelp && m_versions && m_versions->isDone())
        hint = YtDlpVersion::outdatedHint(m_versions->version(), QDate::currentDate());
    auto message = FailureCauses::failureMessage(m_diagnosis, m_failure.told, hint);
    if (message.text.isEmpty())
        message.text = m_failure.crashed ? QStringLiteral("yt-dlp stopped unexpectedly.")
                                         : QStringLiteral("yt-dlp stopped with exit code %1 without saying why.")
                                               .arg(m_failure.exitCode);
    fail(message.text, message.details);
}

void MediaFetch::fail(const QString &text, const QString &details)
{
    emitResult(JobResult::failure(text, details));
}

void MediaFetch::beforeFinished()
{
    if (result().succeeded() && m_format == OutputFormat::Mp4)
        m_messages.information(QStringLiteral("Download Complete"),
                               QStringLiteral("The video has been successfully downloaded."));
}
