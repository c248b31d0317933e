#include "mediafetch.h"

#include <algorithm>

#include <QDate>
#include <QDir>
#include <QFileInfo>

#include "audioconversion.h"
#include "failurecauses.h"
#include "fileplacement.h"
#include "shownpath.h"
#include "stagingfolder.h"
#include "toolsource.h"
#include "videoselection.h"
#include "ytdlpoutput.h"
#include "ytdlpversion.h"

namespace {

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
    return QStringLiteral("FFmpeg, the program that %1, was not found. ").arg(task) + ffmpegRemedy(ffmpegDir);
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

} // namespace

MediaFetch::MediaFetch(const ToolPaths &tools, const QString &url, const QString &output_folder,
                       const QString &output_format, YtDlpVersionProbe *versions, QObject *parent)
    : Job(parent)
    , m_tools(tools)
    , m_url(url)
    , m_outputFolder(output_folder)
    , m_outputFormat(output_format)
    , m_versions(versions)
{
    m_stall.setSingleShot(true);
    m_stall.setInterval(stallNoticeMs);
    connect(&m_stall, &QTimer::timeout, this, &MediaFetch::onStalled);
}

MediaFetch::~MediaFetch()
{
    stop();
}

void MediaFetch::start()
{
    setRunning();

    const auto format = parseOutputFormat(m_outputFormat);
    if (!format) {
        fail(QStringLiteral("\"%1\" is not a format Clipwarden can save; choose MP3, WAV or MP4.")
                 .arg(m_outputFormat));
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

    const Result<QString> saveFolder = absoluteOutputFolder(m_outputFolder);
    if (!saveFolder) {
        fail(saveFolder.error());
        return;
    }
    m_saveFolder = QDir::cleanPath(*saveFolder);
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
        fail(staging.error());
        return;
    }
    m_staging = std::move(*staging);
    m_stagingPaths = {m_staging->path(), m_saveFolder + u'/' + m_staging->name()};
    const QStringList arguments = m_format == OutputFormat::Mp4
        ? videoArguments(m_url, m_staging->path(), m_tools.ffmpegDir)
        : audioArguments(m_url, m_staging->path(), m_format, m_tools.ffmpegDir);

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
    stop();
    // The conversion, where it runs: every FFmpeg of it ends now, and the staging folder goes
    // once they have.
    abandonParts();
    m_staged.reset();
}

JobResult MediaFetch::cancelledResult() const
{
    return JobResult::cancellation(m_cancelNote.isEmpty() ? QStringLiteral("The download was cancelled.")
                                                          : QStringLiteral("The download was cancelled. ") + m_cancelNote);
}

void MediaFetch::stop()
{
    if (!m_staging)
        return;
    // The staging folder goes once yt-dlp and what it started have, not while they still write.
    auto staging = std::shared_ptr<StagingFolder>(m_staging.release(), [](StagingFolder *folder) {
        folder->remove();
        folder->removeCreatedFolders();
        delete folder;
    });
    if (m_process && !m_process->stop(staging))
        m_cancelNote = QStringLiteral("yt-dlp or FFmpeg, which it started, could not be ended and may still be "
                                      "running; end them by hand before you download into this folder again.");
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
        // Pieces fetched side by side report out of order, an estimate may drop out for a while,
        // and the sound follows the picture: the band shows the furthest point reached of all.
        m_downloadPercent = m_streams.advance(event->text, event->percent);
        Q_EMIT progress(Stage::Downloading, m_downloadPercent);
        break;
    case Kind::Choice:
        m_streams = StreamProgress(event->choice.streams);
        m_note = VideoSelection::substitutionNote(event->choice);
        break;
    case Kind::Parts:
        m_partFiles = event->files;
        break;
    case Kind::Live:
        m_liveStatus = event->text;
        break;
    case Kind::Title:
        m_title = event->text;
        m_tags.title = event->text;
        break;
    case Kind::Artist:
        m_tags.artist = event->text;
        break;
    case Kind::Date:
        m_tags.date = event->text;
        break;
    case Kind::Address:
        m_tags.address = event->text;
        break;
    case Kind::Cover:
        m_coverFile = event->text;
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
    const QString downloaded = m_staging->entryName(m_downloadedFile);
    const QString finished = m_staging->entryName(m_finishedFile);
    const QString cover = m_staging->entryName(m_coverFile);
    QStringList parts;
    for (const QString &part : std::as_const(m_partFiles))
        if (const QString name = m_staging->entryName(part); !name.isEmpty())
            parts += name;
    // yt-dlp names the saved file before it puts the cover in (see fetchoptions.h): where it fails
    // after that, only the cover failed, and the file goes on to be checked without one.
    const bool saved = result.succeeded() || (result.status == ProcessResult::Status::Finished && !finished.isEmpty());
    if (!downloaded.isEmpty() || !finished.isEmpty()) {
        m_failure.outOfRoom = saved ? MediaCheck::OutOfRoom::No : outOfRoomWhileConverting(m_staging->path(), downloaded);
        m_staged = std::make_shared<StagedMedia>(std::move(m_staging), m_title);
        m_staged->downloaded = downloaded;
        m_staged->finished = finished;
        m_staged->parts = parts;
    } else {
        m_staging->remove();
        m_staging->removeCreatedFolders();
        m_staging.reset();
    }
    if (!saved) {
        reportFailure(result);
        return;
    }
    // yt-dlp can end well without having written anything (a filter, an archive, a skipped
    // video); the user is told of success only for a file that is really there.
    if (finished.isEmpty()) {
        m_staged.reset();
        if (m_liveStatus == u"is_live") {
            m_diagnosis = FailureCauses::diagnosisOf(FailureCauses::Cause::LiveRunning, m_url);
            fail(m_diagnosis->sentence);
            return;
        }
        fail(QStringLiteral("yt-dlp finished without saving a file into the folder."));
        return;
    }
    if (m_format != OutputFormat::Mp4) {
        convert(cover);
        return;
    }
    emitResult(JobResult::success());
}

void MediaFetch::convert(const QString &cover)
{
    // yt-dlp saved the download as it came; the file the user asked for is made from it here.
    const QString download = m_staged->finished;
    m_staged->downloaded = download;
    m_staged->finished.clear();
    const QString converted = QStringLiteral("converted.") + extensionOf(m_format);
    auto *conversion = new AudioConversion(m_tools.ffmpegDir, m_format, m_staged->path(download),
                                           m_staged->path(converted));
    conversion->setTags(m_tags);
    if (!cover.isEmpty() && cover != download)
        conversion->setCover(m_staged->path(cover));
    conversion->setHolds(m_staged);
    connect(conversion, &AudioConversion::progress, this,
            [this](int percent) { Q_EMIT progress(Stage::Converting, percent); });
    startChild<AudioConversion>(conversion, [this, download, converted](AudioConversion &job) {
        if (job.result().succeeded()) {
            m_staged->finished = converted;
            emitResult(JobResult::success());
            return;
        }
        using FailureCauses::Cause;
        switch (outOfRoomWhileConverting(QFileInfo(m_staged->path(download)).path(), download)) {
        case MediaCheck::OutOfRoom::DiskFull:
            m_diagnosis = FailureCauses::diagnosisOf(Cause::DiskFull, m_url);
            break;
        case MediaCheck::OutOfRoom::FileTooLarge:
            m_diagnosis = FailureCauses::diagnosisOf(Cause::FileTooLarge, m_url);
            break;
        case MediaCheck::OutOfRoom::No:
            m_diagnosis = FailureCauses::diagnosisOf(Cause::ConversionFailed, m_url);
            break;
        }
        const QString told = job.result().details.isEmpty()
            ? job.result().errorText
            : job.result().errorText + u'\n' + job.result().details;
        const auto message = FailureCauses::failureMessage(m_diagnosis, told, {});
        fail(message.text, message.details);
    });
}

MediaCheck::OutOfRoom MediaFetch::outOfRoomWhileConverting(const QString &stagingPath, const QString &downloaded)
{
    if (downloaded.isEmpty())
        return MediaCheck::OutOfRoom::No;
    // What FFmpeg was writing when it stopped: the largest file beside the download.
    qint64 written = 0;
    const QDir staging(stagingPath);
    for (const QFileInfo &file : staging.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks))
        if (file.fileName() != downloaded)
            written = std::max(written, file.size());
    if (written == 0)
        return MediaCheck::OutOfRoom::No;
    return MediaCheck::outOfRoom(written, 0, MediaCheck::diskAt(stagingPath));
}

void MediaFetch::reportFailure(const ProcessResult &result)
{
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
    if (!m_failure.crashed)
        m_diagnosis = FailureCauses::diagnose(m_failure.told, m_url, YtDlpOutput::warningText(result.stderrText));
    // FFmpeg's own words rarely say that the disk stopped it; what it had written does.
    if (m_failure.outOfRoom != MediaCheck::OutOfRoom::No && (!m_diagnosis || m_diagnosis->cause == Cause::ConversionFailed))
        m_diagnosis = FailureCauses::diagnosisOf(
            m_failure.outOfRoom == MediaCheck::OutOfRoom::DiskFull ? Cause::DiskFull : Cause::FileTooLarge, m_url);
    if (m_diagnosis && m_format == OutputFormat::Mp4 && m_diagnosis->cause == Cause::FormatNotAvailable)
        m_diagnosis->sentence = QStringLiteral("This video is not offered with both picture and sound in a form an "
                                               "MP4 file can hold, so it cannot be saved as MP4. Try MP3 or WAV for "
                                               "its sound.");
    if (m_diagnosis && m_usableRuntime)
        m_diagnosis = FailureCauses::withUsableRuntime(*m_diagnosis);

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
