#include "mediafetch.h"

#include <QFileInfo>
#include <QMetaObject>

#include "fetcherror.h"
#include "messagepresenter.h"
#include "ytdlpoutput.h"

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

MediaFetch::~MediaFetch() = default;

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

    m_process = std::make_unique<ChildProcess>();
    connect(m_process.get(), &ChildProcess::stdoutLine, this, &MediaFetch::onLine);
    connect(m_process.get(), &ChildProcess::finished, this, &MediaFetch::onProcessFinished);
    Q_EMIT progress(Stage::LookingUp, -1);
    m_process->start(m_tools.ytDlp, arguments);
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
        break;
    }
}

void MediaFetch::onProcessFinished(const ProcessResult &result)
{
    if (!result.succeeded()) {
        fail(failureText(result));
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

void MediaFetch::fail(const QString &text)
{
    m_failure = std::make_exception_ptr(FetchError(text));
    finishLater();
}

void MediaFetch::succeed()
{
    m_failure = nullptr;
    finishLater();
}

void MediaFetch::finishLater()
{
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
