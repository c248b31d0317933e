/*
 * Converts a downloaded audio file to WAV or MP3 with FFmpeg, as a Job. WAV takes a single FFmpeg
 * run. MP3 first probes the sample rate and duration with ffprobe while a cover picture is readied
 * beside the target. The probe's result plans cuts, each encoded by its own FFmpeg process at the
 * same time, with progress summed over the pieces. Once the pieces and the cover are done, several
 * pieces are joined on a worker thread, and writeTagged() writes the final file with tags and
 * cover. Every process is kept in m_processes, so failure, cancel and destruction can stop the
 * ones still running.
 */
#include "audioconversion.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include "childprocess.h"
#include "toolnames.h"
#include "workerjob.h"

namespace {

// Beyond this many, a piece costs more in starting FFmpeg and decoding the source again than it saves.
constexpr int mostPieces = 16;
// Probe output past this many bytes is dropped rather than collected without limit.
constexpr qsizetype maxProbeBytes = 64 * 1024;
// Decoding a stretch of Opus takes about a tenth of the time LAME takes to encode it (AAC less).
constexpr double decodeShare = 0.12;

QString formatName(OutputFormat format)
{
    return format == OutputFormat::Wav ? QStringLiteral("WAV") : QStringLiteral("MP3");
}

// The three MPEG-1 Layer III rates; any other rate gives up splitting and encodes a single piece.
bool isMpeg1Rate(int rate)
{
    return rate == 32000 || rate == 44100 || rate == 48000;
}

} // namespace

AudioConversion::AudioConversion(const QString &ffmpegDir, OutputFormat format, const QString &source,
                                 const QString &target, QObject *parent)
    : Job(parent)
    , m_ffmpegDir(ffmpegDir)
    , m_format(format)
    , m_source(source)
    , m_target(target)
{
}

AudioConversion::~AudioConversion()
{
    // A job deleted while running may still have processes going; each one still running is
    // stopped.
    stopAll();
}

void AudioConversion::start()
{
    setRunning();
    // WAV needs neither probe nor pieces: one run writes the first audio stream as 16-bit PCM,
    // with the tags.
    if (m_format == OutputFormat::Wav) {
        ChildProcess *process = run(QStringList{QStringLiteral("-i"), QDir::toNativeSeparators(m_source),
                                                QStringLiteral("-map"), QStringLiteral("0:a:0"),
                                                QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")}
                                    + tagArguments()
                                    + QStringList{QStringLiteral("-f"), QStringLiteral("wav"),
                                                  QDir::toNativeSeparators(m_target)});
        connect(process, &ChildProcess::finished, this, [this](const ProcessResult &result) {
            if (!result.succeeded())
                failWith(result);
            else
                emitResult(JobResult::success());
        });
        return;
    }

    // Shared, so the stdout handler and the finished handler reach the same buffer after start()
    // returns.
    auto output = std::make_shared<QByteArray>();
    ChildProcess *probe = run({QStringLiteral("-of"), QStringLiteral("json"), QStringLiteral("-select_streams"),
                               QStringLiteral("a:0"), QStringLiteral("-show_entries"),
                               QStringLiteral("stream=sample_rate,duration:format=duration"),
                               QDir::toNativeSeparators(m_source)},
                              QStringLiteral("ffprobe"));
    // Each line gets its newline back, so the JSON parses as it was written.
    connect(probe, &ChildProcess::stdoutLine, this, [output](const QString &line) {
        if (output->size() < maxProbeBytes)
            *output += line.toUtf8() + '\n';
    });
    connect(probe, &ChildProcess::finished, this,
            [this, output](const ProcessResult &result) { onProbed(result, *output); });

    // The cover is made ready beside the pieces; it is small.
    if (!m_cover.isEmpty()) {
        const QString suffix = QFileInfo(m_cover).suffix().toLower();
        const bool keep = suffix == u"jpg" || suffix == u"jpeg" || suffix == u"png";
        // A JPEG or PNG is copied unchanged under a name of its own kind; any other picture is
        // re-encoded to PNG, so song.webp's picture becomes song.cover.png, and a .jpeg becomes
        // song.cover.jpg.
        m_readyCover = sideFile(keep && suffix != u"png" ? QStringLiteral("cover.jpg") : QStringLiteral("cover.png"));
        // Set before the run, so joinWhenDone() waits for the cover even when every piece ends
        // first.
        m_coverRunning = true;
        ChildProcess *cover = run({QStringLiteral("-i"), QDir::toNativeSeparators(m_cover), QStringLiteral("-map"),
                                   QStringLiteral("0:v:0"), QStringLiteral("-frames:v"), QStringLiteral("1"),
                                   QStringLiteral("-c:v"), keep ? QStringLiteral("copy") : QStringLiteral("png"),
                                   QStringLiteral("-f"), QStringLiteral("image2"),
                                   QDir::toNativeSeparators(m_readyCover)});
        connect(cover, &ChildProcess::finished, this, &AudioConversion::onCoverDone);
    }
}

void AudioConversion::onProbed(const ProcessResult &result, const QByteArray &output)
{
    if (!result.succeeded()) {
        failWith(result);
        return;
    }
    const QJsonObject probe = QJsonDocument::fromJson(output).object();
    const QJsonObject stream = probe.value(QStringLiteral("streams")).toArray().first().toObject();
    const int rate = stream.value(QStringLiteral("sample_rate")).toString().toInt();
    // The stream's own duration is tried first; where it is missing or 0, the container's is used.
    double seconds = stream.value(QStringLiteral("duration")).toString().toDouble();
    if (seconds <= 0)
        seconds = probe.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
    // Output with no audio stream leaves stream empty, and that ends the job as a failure.
    if (stream.isEmpty()) {
        ProcessResult none = result;
        none.stderrText = QStringLiteral("ffprobe found no sound in %1\n").arg(QDir::toNativeSeparators(m_source));
        failWith(none);
        return;
    }
    // For example, 180.5 s at 44100 Hz gives 7,960,050 samples, truncated to a whole number.
    startPieces(qint64(seconds * rate), rate);
}

void AudioConversion::startPieces(qint64 estimatedSamples, int sampleRate)
{
    // m_pieces above 0 sets the count, otherwise one per hardware thread; the clamp below keeps it
    // within 1 to 16, so 32 threads give 16.
    int pieces = m_pieces > 0 ? m_pieces : QThread::idealThreadCount();
    // The frame grid holds at the source's own rate only: another is resampled by FFmpeg, or
    // encoded with frames of another length.
    if (!isMpeg1Rate(sampleRate) || estimatedSamples <= 0)
        pieces = 1;
    m_cuts = Mp3Pieces::plan(estimatedSamples, std::clamp(pieces, 1, mostPieces), minimumPieceFrames, decodeShare);
    // A single cut needs no join, so it is encoded straight to joined.mp3, and writeTagged() takes
    // it from there.
    const bool whole = m_cuts.size() == 1;
    for (qsizetype k = 0; k < m_cuts.size(); ++k) {
        const Mp3Pieces::Cut &cut = m_cuts[k];
        QStringList trim;
        // A cut with start 0 and a negative end adds no atrim filter, so that piece reads the
        // whole source.
        if (cut.inputStart > 0)
            trim << QStringLiteral("start_sample=%1").arg(cut.inputStart);
        if (cut.inputEnd >= 0)
            trim << QStringLiteral("end_sample=%1").arg(cut.inputEnd);
        QStringList arguments{QStringLiteral("-i"), QDir::toNativeSeparators(m_source), QStringLiteral("-map"),
                              QStringLiteral("0:a:0")};
        if (!trim.isEmpty())
            arguments << QStringLiteral("-af") << QStringLiteral("atrim=") + trim.join(u':');
        arguments << QStringLiteral("-c:a") << QStringLiteral("libmp3lame") << QStringLiteral("-b:a")
                  << QStringLiteral("192k");
        // A piece's first kept frame must not borrow bits from a frame that is dropped.
        if (cut.skipFrames > 0)
            arguments << QStringLiteral("-reservoir") << QStringLiteral("0");
        const QString file = whole ? sideFile(QStringLiteral("joined.mp3"))
                                   : sideFile(QStringLiteral("piece%1.mp3").arg(k + 1));
        // Pieces carry no tags of their own; the tags are written once, by writeTagged().
        arguments << QStringLiteral("-map_metadata") << QStringLiteral("-1") << QStringLiteral("-id3v2_version")
                  << QStringLiteral("0") << QStringLiteral("-write_xing") << QStringLiteral("1") << QStringLiteral("-f")
                  << QStringLiteral("mp3") << QDir::toNativeSeparators(file);
        m_pieceFiles << file;
        const double start = double(cut.inputStart) / sampleRate;
        // A span is the piece's stretch in seconds on the source's clock; an open-ended cut runs
        // to the estimated end.
        const double end = cut.inputEnd >= 0 ? double(cut.inputEnd) / sampleRate : double(estimatedSamples) / sampleRate;
        m_spans.append({start, std::max(end - start, 0.0), 0});
        // Counted as each piece is started, so joinWhenDone() waits for every one.
        ++m_piecesRunning;
        // How far each piece has got, twice a second on standard output.
        ChildProcess *piece = run(QStringList{QStringLiteral("-progress"), QStringLiteral("pipe:1"),
                                              QStringLiteral("-nostats")} + arguments);
        connect(piece, &ChildProcess::stdoutLine, this, [this, k](const QString &line) { onPieceLine(k, line); });
        connect(piece, &ChildProcess::finished, this, &AudioConversion::onPieceDone);
    }
}

void AudioConversion::onPieceLine(qsizetype piece, const QString &line)
{
    // The time of the last sample encoded, on the source's clock; 0 while it decodes its way to
    // the piece's start.
    static const QString timeKey = QStringLiteral("out_time_us=");
    if (!line.startsWith(timeKey))
        return;
    bool ok = false;
    // out_time_us is in microseconds: 2500000 gives 2.5 s.
    const double seconds = QStringView(line).mid(timeKey.size()).toLongLong(&ok) / 1e6;
    if (!ok)
        return;
    Span &span = m_spans[piece];
    // Measured from the piece's own start, clamped to its length, and never moving back. For a
    // span starting at 60 s with a length of 60 s, out_time 75 s gives 15 s done.
    span.done = std::max(span.done, std::clamp(seconds - span.start, 0.0, span.length));
    double done = 0, total = 0;
    for (const Span &each : std::as_const(m_spans)) {
        done += each.done;
        total += each.length;
    }
    // The percentage is weighted by piece length and emitted only when it grows, so lines arriving
    // in any order across pieces never show a drop.
    const int percent = total > 0 ? int(100 * done / total) : 0;
    if (percent > m_percent) {
        m_percent = percent;
        Q_EMIT progress(percent);
    }
}

void AudioConversion::onPieceDone(const ProcessResult &result)
{
    // The count drops even on failure; failWith() has then ended the job, so later joinWhenDone()
    // calls stop at isRunning().
    --m_piecesRunning;
    if (!result.succeeded()) {
        failWith(result);
        return;
    }
    joinWhenDone();
}

void AudioConversion::onCoverDone(const ProcessResult &result)
{
    m_coverRunning = false;
    // A cover that could not be readied is dropped, and the file is written without one.
    if (!result.succeeded())
        m_readyCover.clear();
    joinWhenDone();
}

void AudioConversion::joinWhenDone()
{
    // Both piece ends and the cover's end call this, and only the last of them goes on. An empty
    // m_cuts means the probe has not planned yet, so a cover that finishes first waits for the
    // pieces.
    if (m_piecesRunning > 0 || m_coverRunning || m_cuts.isEmpty() || !isRunning())
        return;
    if (m_cuts.size() == 1) {
        writeTagged(m_pieceFiles.first());
        return;
    }
    const QString joined = sideFile(QStringLiteral("joined.mp3"));
    // Joining reads and writes the whole file: on a thread of its own, so the window stays live.
    auto work = [files = m_pieceFiles, cuts = m_cuts, joined, holds = m_holds](const StopFlag &stop) {
        return Mp3Pieces::join(files, cuts, joined, stop);
    };
    // As a part of this job, the worker is abandoned if this job is cancelled, and it is deleted
    // after its handler runs.
    startChild<WorkerJob>(new WorkerJob(work), [this, joined](WorkerJob &job) {
        if (!job.result().succeeded()) {
            emitResult(JobResult::failure(QStringLiteral("The MP3 could not be put together from its pieces."),
                                          job.result().errorText));
            return;
        }
        writeTagged(joined);
    });
}

void AudioConversion::writeTagged(const QString &audio)
{
    // The audio is input 0 and the cover, where there is one, input 1, stored as an attached
    // front-cover stream.
    QStringList arguments{QStringLiteral("-i"), QDir::toNativeSeparators(audio)};
    const bool cover = !m_readyCover.isEmpty();
    if (cover)
        arguments << QStringLiteral("-i") << QDir::toNativeSeparators(m_readyCover);
    arguments << QStringLiteral("-map") << QStringLiteral("0:a") << QStringLiteral("-c:a") << QStringLiteral("copy");
    if (cover)
        arguments << QStringLiteral("-map") << QStringLiteral("1:v") << QStringLiteral("-c:v") << QStringLiteral("copy")
                  << QStringLiteral("-disposition:v:0") << QStringLiteral("attached_pic")
                  << QStringLiteral("-metadata:s:v:0") << QStringLiteral("title=Album cover")
                  << QStringLiteral("-metadata:s:v:0") << QStringLiteral("comment=Cover (front)");
    // ID3v2.3 is what players read most widely; the ID3v1 tag at the end serves the oldest.
    arguments << tagArguments() << QStringLiteral("-id3v2_version") << QStringLiteral("3")
              << QStringLiteral("-write_id3v1") << QStringLiteral("1") << QStringLiteral("-f") << QStringLiteral("mp3")
              << QDir::toNativeSeparators(m_target);
    // run() keeps this process in m_processes like the others, so stopAll() reaches it too.
    connect(run(arguments), &ChildProcess::finished, this, [this, audio, cover](const ProcessResult &result) {
        if (result.succeeded()) {
            emitResult(JobResult::success());
        } else if (cover) {
            // A picture is copied as it came, unread: one that is not what its name says fails
            // here, and the file goes without a cover.
            m_readyCover.clear();
            // The partial target goes first, since ffmpeg runs with -n and would refuse to
            // overwrite it.
            QFile::remove(m_target);
            writeTagged(audio);
        } else {
            failWith(result);
        }
    });
}

QStringList AudioConversion::tagArguments() const
{
    // The source's own tags stay out: the video's are the ones that count.
    QStringList arguments{QStringLiteral("-map_metadata"), QStringLiteral("-1")};
    // An empty value adds no -metadata pair.
    const auto add = [&](const char *key, const QString &value) {
        if (!value.isEmpty())
            arguments << QStringLiteral("-metadata") << QLatin1String(key) + u'=' + value;
    };
    add("title", m_tags.title);
    add("artist", m_tags.artist);
    add("date", m_tags.date);
    add("comment", m_tags.address);
    return arguments;
}

QString AudioConversion::sideFile(const QString &what) const
{
    const QFileInfo target(m_target);
    // For example, target /music/song.mp3 with cover.jpg gives /music/song.cover.jpg.
    return target.dir().filePath(target.completeBaseName() + u'.' + what);
}

ChildProcess *AudioConversion::run(const QStringList &arguments, const QString &program)
{
    auto process = std::make_unique<ChildProcess>();
    ChildProcess *started = process.get();
    m_processes.push_back(std::move(process));
    // -v error limits FFmpeg's standard error to errors, which failWith() passes on as details.
    const QStringList quiet{QStringLiteral("-v"), QStringLiteral("error")};
    // ffmpeg must never wait for an answer on standard input, nor overwrite a file.
    const QStringList own = program == u"ffmpeg"
        ? quiet + QStringList{QStringLiteral("-nostdin"), QStringLiteral("-n")}
        : quiet;
    // The program is started from m_ffmpegDir.
    started->start(QDir(m_ffmpegDir).filePath(executableFileName(program)), own + arguments);
    return started;
}

void AudioConversion::failWith(const ProcessResult &result)
{
    // The other pieces and the cover are stopped first, so they do not go on working for a job
    // that has already failed.
    stopAll();
    QString details = result.stderrText.trimmed();
    // A program that never started wrote nothing to standard error, so its start error is given
    // instead.
    if (result.status == ProcessResult::Status::FailedToStart)
        details = result.errorString;
    emitResult(JobResult::failure(QStringLiteral("FFmpeg could not convert the download to %1.").arg(formatName(m_format)),
                                  details));
}

void AudioConversion::doCancel()
{
    stopAll();
    // Job::doCancel() then abandons a join worker that is still running.
    Job::doCancel();
}

void AudioConversion::stopAll()
{
    // Only processes still running are stopped; finished ones stay in the list until the job is
    // deleted.
    for (const auto &process : m_processes)
        if (process->isRunning())
            process->stop(m_holds);
}
