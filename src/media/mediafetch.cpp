#include "mediafetch.h"

#include <algorithm>

#include <QDate>
#include <QDir>
#include <QFileInfo>

#include "failurecauses.h"
#include "fileplacement.h"
#include "messagepresenter.h"
#include "shownpath.h"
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
        .arg(task, shownPath(ffmpegDir));
}

QString extensionOf(OutputFormat format)
{
    switch (format) {
    case OutputFormat::Mp3:
        return QStringLiteral("mp3");
    case OutputFormat::Wav:
        return QStringLiteral("wav");
    case OutputFormat::Mp4:
        break;
    }
    return QStringLiteral("mp4");
}

// What the user must know of a file that got another name than the title's.
QString keptText(const QString &file)
{
    const QFileInfo kept(file);
    return QStringLiteral("What was downloaded is whole and was kept as “%1” in %2.")
        .arg(kept.fileName(), shownPath(kept.path()));
}

} // namespace

MediaFetch::MediaFetch(const FetchTools &tools, MessagePresenter &messages, YtDlpVersionProbe *versions,
                       QObject *parent)
    : Job(parent)
    , m_tools(tools)
    , m_messages(messages)
    , m_versions(versions)
{
    m_stall.setSingleShot(true);
    m_stall.setInterval(stallNoticeMs);
    connect(&m_stall, &QTimer::timeout, this, &MediaFetch::onStalled);
}

MediaFetch::~MediaFetch()
{
    m_check.reset();
    if (m_process)
        m_process->stop();
    dropStaging(false);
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

    const Result<QString> saveFolder = absoluteOutputFolder(output_folder);
    if (!saveFolder) {
        fail(saveFolder.reason());
        return;
    }
    m_saveFolder = QDir::cleanPath(saveFolder.value());
    // A file saved under a path longer than the system allows could not be opened by anything.
    const QString shortestName = FilePlacement::fittedFileName(FilePlacement::shortStem(), 1, extensionOf(m_format));
    if (FilePlacement::longestNameIn(m_saveFolder) < FilePlacement::measuredLength(shortestName)) {
        fail(QStringLiteral("The save folder's path is too long for a file in it to be opened on this system: %1. "
                            "Choose a folder with a shorter path.")
                 .arg(shownPath(m_saveFolder)));
        return;
    }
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
    m_stall.stop();
    if (m_failure.waitingForVersion) {
        // yt-dlp has failed already: that failure stands, without waiting for the version.
        failWithDiagnosis();
        return;
    }
    if (m_check) {
        m_check->disconnect(this);
        m_check.reset();
    }
    if (m_process && !stopAndRemoveStaging())
        m_cancelNote = QStringLiteral("yt-dlp or FFmpeg, which it started, could not be ended and may still be "
                                      "running; end them by hand before you download into this folder again.");
    dropStaging(false);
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

QString MediaFetch::stagedPath(const QString &name) const
{
    return name.isEmpty() ? QString() : m_staging->path() + u'/' + name;
}

Result<FilePlacement::Placed> MediaFetch::moveIntoSaveFolder(const QString &name) const
{
    return m_staging->moveOut(name, FilePlacement::fileStem(m_title), QFileInfo(name).suffix());
}

void MediaFetch::keepDownload(const QString &name)
{
    // A whole download is the user's; where it cannot be moved out, the failure already said what
    // went wrong, and the file goes with the staging folder.
    const Result<FilePlacement::Placed> kept = moveIntoSaveFolder(name);
    if (kept)
        m_keptNote = keptText(kept.value().path);
}

void MediaFetch::onLine(const QString &line)
{
    const auto event = YtDlpOutput::parseLine(line);
    if (!event)
        return;
    using Kind = YtDlpOutput::Event::Kind;
    switch (event->kind) {
    case Kind::Progress:
        // Bytes are arriving: a site that then goes quiet for a while has stopped sending.
        m_stall.start();
        Q_EMIT progress(Stage::Downloading, event->percent);
        break;
    case Kind::Title:
        m_title = event->text;
        break;
    case Kind::Downloaded:
        m_stall.stop();
        m_downloadedFile = event->text;
        Q_EMIT progress(m_format == OutputFormat::Mp4 ? Stage::Saving : Stage::Converting, -1);
        break;
    case Kind::Saved:
        m_finishedFile = event->text;
        break;
    }
}

void MediaFetch::onStalled()
{
    // yt-dlp waits for the site, then tries again on its own; the user hears of it at once.
    Q_EMIT progress(Stage::Stalled, -1);
}

void MediaFetch::onProcessFinished(const ProcessResult &result)
{
    m_stall.stop();
    m_processResult = result;
    m_finishedName = m_staging->entryName(m_finishedFile);
    m_downloadedName = m_staging->entryName(m_downloadedFile);
    const MediaCheck::Road road = m_format == OutputFormat::Mp4 ? MediaCheck::Road::Video : MediaCheck::Road::Audio;
    if (!result.succeeded()) {
        m_outOfRoom = outOfRoomWhileConverting();
        // What yt-dlp completed before it failed is the user's, if it is whole: the last file it
        // finished, or what it downloaded. Unfinished pieces go with the staging folder.
        const QString candidate = m_finishedName.isEmpty() ? m_downloadedName : m_finishedName;
        if (candidate.isEmpty()) {
            dropStaging(false);
            reportFailure();
            return;
        }
        check({road, QString(), stagedPath(candidate)});
        return;
    }
    // yt-dlp can end well without having written anything (a filter, an archive, a skipped
    // video); the user is told of success only for a file that is really there, and whole.
    if (m_finishedName.isEmpty()) {
        dropStaging(false);
        fail(QStringLiteral("yt-dlp finished without saving a file into the folder."));
        return;
    }
    Q_EMIT progress(Stage::Checking, -1);
    check({road, stagedPath(m_finishedName), stagedPath(m_downloadedName)});
}

MediaCheck::OutOfRoom MediaFetch::outOfRoomWhileConverting() const
{
    if (m_downloadedName.isEmpty())
        return MediaCheck::OutOfRoom::No;
    // What FFmpeg was writing when it stopped: the largest file beside the download.
    qint64 written = 0;
    const QDir staging(m_staging->path());
    for (const QFileInfo &file : staging.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks))
        if (file.fileName() != m_downloadedName)
            written = std::max(written, file.size());
    if (written == 0)
        return MediaCheck::OutOfRoom::No;
    return MediaCheck::outOfRoom(written, 0, MediaCheck::diskAt(m_staging->path()));
}

void MediaFetch::check(const MediaCheck::Files &files)
{
    m_check = std::make_unique<MediaCheck>(m_tools.ffmpegDir);
    connect(m_check.get(), &MediaCheck::finished, this,
            files.result.isEmpty() ? &MediaFetch::onDownloadChecked : &MediaFetch::onChecked);
    m_check->start(files);
}

void MediaFetch::onChecked()
{
    // The check is the sender; it goes once this has returned.
    MediaCheck *check = m_check.release();
    check->deleteLater();
    if (!check->result().succeeded()) {
        if (check->downloadWhole() && !m_downloadedName.isEmpty() && m_downloadedName != m_finishedName)
            keepDownload(m_downloadedName);
        dropStaging(false);
        fail(m_keptNote.isEmpty() ? check->result().errorText : check->result().errorText + QStringLiteral("\n\n") + m_keptNote,
             check->result().details);
        return;
    }
    Q_EMIT progress(Stage::Saving, -1);
    const Result<FilePlacement::Placed> saved = moveIntoSaveFolder(m_finishedName);
    dropStaging(saved.ok());
    if (!saved) {
        fail(QStringLiteral("The download finished, but the file could not be put into %1: %2")
                 .arg(shownPath(m_saveFolder), saved.reason()));
        return;
    }
    m_savedFile = saved.value().path;
    m_savedName = saved.value().kind;
    emitResult(JobResult::success());
}

void MediaFetch::onDownloadChecked()
{
    MediaCheck *check = m_check.release();
    check->deleteLater();
    const QString candidate = m_finishedName.isEmpty() ? m_downloadedName : m_finishedName;
    if (check->downloadWhole())
        keepDownload(candidate);
    else
        m_downloadIncomplete = true;
    dropStaging(false);
    reportFailure();
}

void MediaFetch::reportFailure()
{
    const ProcessResult &result = m_processResult;
    using Status = ProcessResult::Status;
    if (result.status == Status::FailedToStart) {
        fail(QStringLiteral("yt-dlp (%1) could not be started: %2").arg(shownPath(m_tools.ytDlp), result.errorString));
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
    using FailureCauses::Cause;
    if (m_downloadIncomplete) {
        // Whatever yt-dlp made of it, what it was given was cut short.
        m_diagnosis = FailureCauses::diagnosisOf(Cause::DownloadIncomplete, m_url);
        failWithDiagnosis();
        return;
    }
    if (!m_failure.crashed)
        m_diagnosis = FailureCauses::diagnose(m_failure.told, m_url, YtDlpOutput::warningText(result.stderrText));
    // FFmpeg's own words rarely say that the disk stopped it; what it had written does.
    if (m_outOfRoom != MediaCheck::OutOfRoom::No && (!m_diagnosis || m_diagnosis->cause == Cause::ConversionFailed))
        m_diagnosis = FailureCauses::diagnosisOf(
            m_outOfRoom == MediaCheck::OutOfRoom::DiskFull ? Cause::DiskFull : Cause::FileTooLarge, m_url);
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
    if (!m_keptNote.isEmpty())
        message.text += QStringLiteral("\n\n") + m_keptNote;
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
