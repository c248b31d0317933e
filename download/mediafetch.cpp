#include "mediafetch.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QTimer>

#include "fetcherror.h"
#include "messagepresenter.h"
#include "ytdlpoutput.h"
#include "ytdlpversion.h"

namespace {

constexpr int versionLookupTimeoutMs = 5000;

QDir::Filters everyFile()
{
    return QDir::Files | QDir::Hidden | QDir::System;
}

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

QString missingFfmpegText(const QString &ffmpegDir)
{
    return QStringLiteral(
               "FFmpeg, the program that converts the audio, was not found in %1. Install it (on "
               "Debian or Ubuntu: sudo apt install ffmpeg) and copy or link its ffmpeg and ffprobe "
               "programs into that folder.")
        .arg(ffmpegDir);
}

} // namespace

MediaFetch::MediaFetch(const FetchTools &tools, MessagePresenter &messages, QObject *parent)
    : QObject(parent)
    , m_tools(tools)
    , m_messages(messages)
{
}

MediaFetch::~MediaFetch()
{
    if (m_process && m_process->isRunning())
        stopAndRemovePartialFiles();
}

void MediaFetch::download_video(const QString &url, const QString &output_folder,
                                const QString &output_format)
{
    Q_ASSERT(!m_started);
    m_started = true;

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

    QStringList arguments;
    if (m_format == OutputFormat::Mp4) {
        arguments = videoArguments(url, output_folder);
    } else {
        if (!m_tools.hasFfmpeg()) {
            fail(missingFfmpegText(m_tools.ffmpegDir));
            return;
        }
        arguments = audioArguments(url, output_folder, codecName(m_format), m_tools.ffmpegDir);
    }

    // What the folder held before, so that ending early removes only what this request wrote.
    m_outputFolder = QDir::cleanPath(absoluteOutputFolder(output_folder));
    const auto before = QDir(m_outputFolder).entryList(everyFile());
    m_filesBefore = QSet<QString>(before.begin(), before.end());

    m_process = std::make_unique<ChildProcess>();
    m_process->setProcessEnvironment(m_tools.ytDlpEnvironment());
    connect(m_process.get(), &ChildProcess::stdoutLine, this, &MediaFetch::onLine);
    connect(m_process.get(), &ChildProcess::finished, this, &MediaFetch::onProcessFinished);
    Q_EMIT progress(Stage::LookingUp, -1);
    m_process->start(m_tools.ytDlp, arguments);
}

void MediaFetch::cancel()
{
    if (!m_started || m_finishing)
        return;
    if (m_versionProcess) {
        dropVersionLookup();
        fail(m_pendingFailure);
        return;
    }
    stopAndRemovePartialFiles();
    finishLater(std::make_exception_ptr(FetchCancelled()));
}

void MediaFetch::stopAndRemovePartialFiles()
{
    m_process->stop();
    if (m_destination.isEmpty())
        return;

    // Everything yt-dlp and FFmpeg write for one video starts with the name it is downloaded
    // under, less the extension: "Title.webm.part", "Title.webm.ytdl", "Title.webm", "Title.mp3".
    const QFileInfo destination(m_destination);
    if (QDir::cleanPath(destination.absolutePath()) != m_outputFolder)
        return;
    const QString fileName = destination.fileName();
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString prefix = (dot > 0 ? fileName.left(dot) : fileName) + u'.';
    QDir folder(m_outputFolder);
    for (const QString &name : folder.entryList(everyFile()))
        if (name.startsWith(prefix) && !m_filesBefore.contains(name))
            folder.remove(name);
}

void MediaFetch::result() const
{
    if (m_failure)
        std::rethrow_exception(m_failure);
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
    case Kind::Downloaded:
        Q_EMIT progress(m_format == OutputFormat::Mp4 ? Stage::Saving : Stage::Converting, -1);
        break;
    case Kind::Saved:
        m_savedFile = event->path;
        break;
    case Kind::Destination:
        m_destination = event->path;
        break;
    }
}

void MediaFetch::onProcessFinished(const ProcessResult &result)
{
    if (!result.succeeded()) {
        const QString text = failureText(result);
        if (result.status == ProcessResult::Status::Finished)
            failWithVersionHint(text);
        else
            fail(text);
        return;
    }
    // yt-dlp can end well without having written anything (a filter, an archive, a skipped
    // video); the user is told of success only for a file that is really there.
    if (m_savedFile.isEmpty() || !QFileInfo(m_savedFile).isFile()) {
        fail(QStringLiteral("yt-dlp finished without saving a file into the folder."));
        return;
    }
    succeed();
}

QString MediaFetch::failureText(const ProcessResult &result) const
{
    using Status = ProcessResult::Status;
    if (result.status == Status::FailedToStart)
        return QStringLiteral("yt-dlp (%1) could not be started: %2")
            .arg(m_tools.ytDlp, result.errorString);

    const QString told = YtDlpOutput::errorText(result.stderrText);
    if (m_format == OutputFormat::Mp4 && told.contains(QStringLiteral("Requested format is not available")))
        return QStringLiteral("This video has no MP4 version that holds both picture and sound, so "
                              "it cannot be saved as MP4. Try MP3 or WAV for its sound.");
    if (!told.isEmpty())
        return told;
    if (result.status == Status::Crashed)
        return QStringLiteral("yt-dlp stopped unexpectedly.");
    return QStringLiteral("yt-dlp stopped with exit code %1 without saying why.").arg(result.exitCode);
}

void MediaFetch::failWithVersionHint(const QString &text)
{
    // yt-dlp itself gave up: where it is old, that is the likeliest reason, so say so.
    m_pendingFailure = text;
    m_versionProcess = std::make_unique<ChildProcess>();
    auto version = std::make_shared<QString>();
    connect(m_versionProcess.get(), &ChildProcess::stdoutLine, this, [version](const QString &line) {
        if (version->isEmpty())
            *version = line;
    });
    connect(m_versionProcess.get(), &ChildProcess::finished, this, [this, version](const ProcessResult &result) {
        QString hint;
        if (result.succeeded())
            hint = YtDlpVersion::outdatedHint(*version, QDate::currentDate());
        dropVersionLookup();
        fail(hint.isEmpty() ? m_pendingFailure : m_pendingFailure + QStringLiteral("\n\n") + hint);
    });
    // The hint is a courtesy: a yt-dlp that does not answer quickly delays the failure no further.
    QTimer::singleShot(versionLookupTimeoutMs, m_versionProcess.get(), [this] {
        if (!m_versionProcess)
            return;
        dropVersionLookup();
        fail(m_pendingFailure);
    });
    m_versionProcess->start(m_tools.ytDlp, {QStringLiteral("--version")});
}

void MediaFetch::dropVersionLookup()
{
    // Possibly called from the lookup's own signal: it goes later, and tells nothing more.
    m_versionProcess->disconnect(this);
    m_versionProcess.release()->deleteLater();
}

void MediaFetch::fail(const QString &text)
{
    finishLater(std::make_exception_ptr(FetchError(text)));
}

void MediaFetch::succeed()
{
    finishLater(nullptr);
}

void MediaFetch::finishLater(std::exception_ptr failure)
{
    Q_ASSERT(!m_finishing);
    m_finishing = true;
    m_failure = failure;
    // From the event loop, so that whoever handles finished() is never inside start() or inside
    // the child's own signal, and may delete this object with deleteLater().
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_failure && m_format == OutputFormat::Mp4)
                m_messages.information(QStringLiteral("Download Complete"),
                                       QStringLiteral("The video has been successfully downloaded."));
            Q_EMIT finished();
        },
        Qt::QueuedConnection);
}
