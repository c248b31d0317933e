/*
 * Decides whether a downloaded or converted media file is whole before it may be saved. A
 * MediaReader runs ffprobe and a copy-only ffmpeg pass side by side on one file, and builds one
 * MediaReading once both have ended. MediaCheck starts one reader for each file: the download, the
 * result and any streams downloaded apart. It counts the readers down, merges the parts into the
 * download's reading, and hands the readings and the disk's state to judge(). judge() only
 * compares readings, and its one failure sentence names a cut-short download, an MP4 without
 * picture or sound, a full disk, a size limit or an FFmpeg fault.
 */
#include "mediacheck.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStorageInfo>

#include "childprocess.h"
#include "disklimits.h"
#include "failurecauses.h"
#include "toolnames.h"

namespace {

// ffprobe's JSON is small; anything beyond this is not what was asked for.
constexpr qsizetype maxProbeBytes = 256 * 1024;
// A disk with less than this left is full, whatever the estimate of what was missing.
constexpr qint64 nearlyFull = 1024 * 1024;
// FAT32's largest file is 4 GiB less a byte. A file that stopped within a last write of a limit
// hit it.
constexpr qint64 fat32LargestFile = 4294967295LL;
// outOfRoom uses the smaller of this and a sixteenth of the limit as its margin. With the FAT32
// limit that margin is 65536, so 4294901759 bytes or more counts as the limit reached.
constexpr qint64 lastWrite = 64 * 1024;

// A missing or non-string duration reads as an empty string, which fails to convert; like a
// negative number, it yields nothing.
std::optional<double> seconds(const QJsonValue &value)
{
    bool ok = false;
    const double number = value.toString().toDouble(&ok);
    if (!ok || number < 0)
        return std::nullopt;
    return number;
}

// A negative value is the -1 "not known" mark; any other value gets two decimals, so 183.5 prints
// as "183.50 s".
QString lengthText(double value)
{
    return value < 0 ? QStringLiteral("unknown") : QStringLiteral("%1 s").arg(value, 0, 'f', 2);
}

QString readingText(const QString &what, const MediaReading &reading)
{
    if (!reading.readable)
        return QStringLiteral("%1: cannot be read as media (%2 bytes).").arg(what).arg(reading.bytes);
    return QStringLiteral("%1: %2 bytes, length %3, packets reach %4%5%6.")
        .arg(what)
        .arg(reading.bytes)
        .arg(lengthText(reading.declaredSeconds), lengthText(reading.playableSeconds),
             reading.hasVideo ? QStringLiteral(", picture") : QString(),
             reading.hasAudio ? QStringLiteral(", sound") : QString());
}

// Why a result fell short of what it was made from: the disk, a size limit, or FFmpeg.
QString shortResultText(const MediaReading &result, double expectedSeconds, bool unreadable,
                        const MediaCheck::Disk &disk)
{
    // The bytes still to come are estimated by scaling what was written by the share of time
    // missing. For example, 3 MB that plays 90 s of an expected 120 s gives 3 MB × (120/90 − 1) =
    // 1 MB. Where nothing plays, the estimate stays 0 and only the nearly-full floor applies.
    qint64 missing = 0;
    if (!unreadable && result.playableSeconds > 0 && expectedSeconds > result.playableSeconds)
        missing = static_cast<qint64>(result.bytes * (expectedSeconds / result.playableSeconds - 1));
    // The disk's reasons are tried first, and FFmpeg is blamed only where neither applies.
    switch (MediaCheck::outOfRoom(result.bytes, missing, disk)) {
    case MediaCheck::OutOfRoom::DiskFull:
        return QStringLiteral("The disk that holds the save folder filled up while the file was being converted, so "
                              "it was not saved; free some space or choose a folder on another disk.");
    case MediaCheck::OutOfRoom::FileTooLarge:
        return QStringLiteral("The file is larger than the save folder's disk accepts (FAT32 takes at most 4 GB per "
                              "file), so it was not saved; choose a folder on another disk.");
    case MediaCheck::OutOfRoom::No:
        break;
    }
    return unreadable ? QStringLiteral("The file FFmpeg wrote cannot be read back, so it was not saved; try again, "
                                       "or reinstall FFmpeg.")
                      : QStringLiteral("FFmpeg's conversion ended before the end of the media, so the file was not "
                                       "saved; try again, or reinstall FFmpeg.");
}

} // namespace

MediaReading mergedReading(const QList<MediaReading> &parts)
{
    MediaReading merged;
    // An empty list starts unreadable, so it can never count as whole.
    merged.readable = !parts.isEmpty();
    for (const MediaReading &part : parts) {
        merged.readable = merged.readable && part.readable;
        merged.hasAudio = merged.hasAudio || part.hasAudio;
        merged.hasVideo = merged.hasVideo || part.hasVideo;
        // The picture and the sound come from different parts, so each length takes the longest
        // part.
        merged.declaredSeconds = std::max(merged.declaredSeconds, part.declaredSeconds);
        merged.playableSeconds = std::max(merged.playableSeconds, part.playableSeconds);
        merged.bytes += part.bytes;
    }
    // One part cut short is a download cut short, however long the others are.
    if (!std::all_of(parts.begin(), parts.end(), [](const MediaReading &part) { return part.isWhole(); }))
        merged.playableSeconds = -1;
    return merged;
}

bool MediaReading::isWhole() const
{
    if (!readable || playableSeconds < 0)
        return false;
    // A file that gives no length is whole once any packet was read. Otherwise its packets must
    // reach within a second of that length: against 200 s, 199.2 s passes and 198.9 s does not.
    return declaredSeconds < 0 || playableSeconds >= declaredSeconds - lengthToleranceSeconds;
}

MediaReader::MediaReader(const QString &ffmpegDir, const QString &file, Streams streams, std::shared_ptr<void> holds,
                         QObject *parent)
    : Job(parent)
    , m_ffmpegDir(ffmpegDir)
    , m_file(file)
    , m_streams(streams)
    , m_holds(std::move(holds))
{
}

MediaReader::~MediaReader()
{
    // holds is passed along so that what it keeps, such as the folder, outlives the programs still
    // reading from it.
    for (ChildProcess *process : {m_probe.get(), m_readThrough.get()})
        if (process)
            process->stop(m_holds);
}

void MediaReader::start()
{
    setRunning();
    // The size is taken before either program starts, and it is kept even for a file that turns
    // out not to be media.
    m_reading.bytes = QFileInfo(m_file).size();
    m_probe = std::make_unique<ChildProcess>();
    connect(m_probe.get(), &ChildProcess::stdoutLine, this, [this](const QString &line) {
        // Lines beyond the cap are dropped. A truncated document then fails to parse, its object
        // is empty and has no streams, and the file is read as not media.
        if (m_output.size() < maxProbeBytes)
            m_output += line.toUtf8() + '\n';
    });
    connect(m_probe.get(), &ChildProcess::finished, this, &MediaReader::onProbed);
    m_probe->start(QDir(m_ffmpegDir).filePath(executableFileName(QStringLiteral("ffprobe"))),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-of"), QStringLiteral("json"),
                      QStringLiteral("-show_entries"),
                      QStringLiteral("format=duration:stream=codec_type,duration:stream_disposition=attached_pic"),
                      QDir::toNativeSeparators(m_file)});
    // The read-through starts without waiting for the probe; finishWhenRead() waits until both
    // flags are set.
    startReadThrough();
}

void MediaReader::onProbed(const ProcessResult &result)
{
    const QJsonObject probe = QJsonDocument::fromJson(m_output).object();
    m_output.clear();
    const QJsonArray streams = probe.value(QStringLiteral("streams")).toArray();
    // readable stays false here, and finishWhenRead() later discards whatever the read-through
    // reached.
    if (!result.succeeded() || streams.isEmpty()) {
        // Not media: ffmpeg fails on it at once too, and is let end, so that nothing of the
        // reading outlives it.
        m_probed = true;
        finishWhenRead();
        return;
    }
    m_reading.readable = true;
    std::optional<double> audioSeconds;
    for (const QJsonValue &value : streams) {
        const QJsonObject stream = value.toObject();
        const QString type = stream.value(QStringLiteral("codec_type")).toString();
        if (type == u"audio") {
            // Only the first audio stream's duration is kept, because it is the stream that the
            // read-through maps as 0:a:0.
            if (!m_reading.hasAudio)
                audioSeconds = seconds(stream.value(QStringLiteral("duration")));
            m_reading.hasAudio = true;
        } else if (type == u"video") {
            const QJsonObject disposition = stream.value(QStringLiteral("disposition")).toObject();
            // A cover image is a video stream that carries attached_pic, so it does not set
            // hasVideo.
            if (disposition.value(QStringLiteral("attached_pic")).toInt() == 0)
                m_reading.hasVideo = true;
        }
    }
    const std::optional<double> containerSeconds =
        seconds(probe.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")));
    // The sound's own length where only the sound counts: a video's picture may run longer.
    const std::optional<double> declared =
        m_streams == Streams::FirstAudio && audioSeconds ? audioSeconds : containerSeconds;
    m_reading.declaredSeconds = declared.value_or(-1);

    m_probed = true;
    finishWhenRead();
}

void MediaReader::startReadThrough()
{
    // Through to the end without decoding: how far the packets reach is the length that plays.
    m_readThrough = std::make_unique<ChildProcess>();
    connect(m_readThrough.get(), &ChildProcess::stdoutLine, this, [this](const QString &line) {
        // With -progress, ffmpeg prints key=value lines. out_time_us=183500000 becomes 183.5 s,
        // and the largest value seen is kept.
        static const QString key = QStringLiteral("out_time_us=");
        if (!line.startsWith(key))
            return;
        bool ok = false;
        const qint64 micros = QStringView(line).mid(key.size()).toLongLong(&ok);
        if (ok && micros >= 0)
            m_reading.playableSeconds = std::max(m_reading.playableSeconds, micros / 1e6);
    });
    connect(m_readThrough.get(), &ChildProcess::finished, this, &MediaReader::onReadThrough);
    QStringList arguments{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-v"),
                          QStringLiteral("error"), QStringLiteral("-i"), QDir::toNativeSeparators(m_file)};
    // The capital V in 0:V matches video streams that are not attached pictures. The "?" lets a
    // file lacking picture or sound still be read.
    if (m_streams == Streams::FirstAudio)
        arguments << QStringLiteral("-map") << QStringLiteral("0:a:0");
    else
        arguments << QStringLiteral("-map") << QStringLiteral("0:V?") << QStringLiteral("-map") << QStringLiteral("0:a?");
    // Packets are copied into ffmpeg's null muxer, so the file is read to its end without decoding
    // or writing anything.
    arguments << QStringLiteral("-c") << QStringLiteral("copy") << QStringLiteral("-f") << QStringLiteral("null")
              << QStringLiteral("-progress") << QStringLiteral("pipe:1") << QStringLiteral("-nostats")
              << QStringLiteral("-");
    m_readThrough->start(QDir(m_ffmpegDir).filePath(executableFileName(QStringLiteral("ffmpeg"))), arguments);
}

void MediaReader::onReadThrough(const ProcessResult &result)
{
    // A file ffmpeg cannot read through has no length that plays, whatever it got to.
    if (result.status != ProcessResult::Status::Finished)
        m_reading.playableSeconds = -1;
    m_readAll = true;
    finishWhenRead();
}

void MediaReader::finishWhenRead()
{
    // Only the second of the two callbacks gets past this check, so the result is emitted once.
    if (!m_probed || !m_readAll)
        return;
    // How far the packets of what is no media reach says nothing.
    if (!m_reading.readable)
        m_reading.playableSeconds = -1;
    emitResult(JobResult::success());
}

void MediaReader::doCancel()
{
    for (ChildProcess *process : {m_probe.get(), m_readThrough.get()})
        if (process)
            process->stop(m_holds);
}

MediaCheck::Disk MediaCheck::diskAt(const QString &folder)
{
    Disk disk;
    // Where the storage cannot be queried, bytesAvailable stays -1 and outOfRoom skips the
    // full-disk test.
    const QStorageInfo storage(folder);
    if (storage.isValid())
        disk.bytesAvailable = storage.bytesAvailable();
    disk.largestFile = DiskLimits::largestFile();
    return disk;
}

MediaCheck::OutOfRoom MediaCheck::outOfRoom(qint64 bytesWritten, qint64 bytesNeeded, const Disk &disk)
{
    // The disk counts as full where the known free space is below the larger of 1 MiB and the
    // bytes still needed. For example, 5 MB free with 8 MB needed is full, and so is 800 KiB free
    // with nothing needed.
    if (disk.bytesAvailable >= 0 && disk.bytesAvailable < std::max(nearlyFull, bytesNeeded))
        return OutOfRoom::DiskFull;
    // The limit is the disk's own largest file where known, but it never exceeds FAT32's.
    const qint64 limit = std::min(disk.largestFile.value_or(fat32LargestFile), fat32LargestFile);
    if (bytesWritten >= limit - std::min(lastWrite, limit / 16))
        return OutOfRoom::FileTooLarge;
    return OutOfRoom::No;
}

MediaCheck::MediaCheck(const QString &ffmpegDir, const Files &files, QObject *parent)
    : Job(parent)
    , m_ffmpegDir(ffmpegDir)
    , m_files(files)
{
}

MediaCheck::~MediaCheck() = default;

void MediaCheck::start()
{
    setRunning();
    // The same path under both names means the result is the download itself, so only one reading
    // is made and judge() treats it as both.
    if (QDir::cleanPath(m_files.download) == QDir::cleanPath(m_files.result))
        m_files.download.clear();
    // Both files are read at once: each reading is a program or two that wait on the disk or
    // keep a core busy.
    const auto streams = m_files.road == Road::Audio ? MediaReader::Streams::FirstAudio
                                                     : MediaReader::Streams::PictureAndSound;
    // Each reader stores its reading in its own member, and whichever reader finishes last starts
    // the judgement.
    for (const bool download : {true, false}) {
        const QString &file = download ? m_files.download : m_files.result;
        if (file.isEmpty())
            continue;
        ++m_readersRunning;
        startChild<MediaReader>(new MediaReader(m_ffmpegDir, file, streams, m_files.holds),
                                [this, download](MediaReader &reader) {
                                    (download ? m_download : m_result) = reader.reading();
                                    if (--m_readersRunning == 0)
                                        judgeReadings();
                                });
    }
    if (!m_files.result.isEmpty()) {
        // The list is sized first, so each callback writes its part's slot by index, in whatever
        // order the readers finish.
        m_parts.resize(m_files.parts.size());
        for (qsizetype i = 0; i < m_files.parts.size(); ++i) {
            ++m_readersRunning;
            startChild<MediaReader>(new MediaReader(m_ffmpegDir, m_files.parts[i], streams, m_files.holds),
                                    [this, i](MediaReader &reader) {
                                        m_parts[i] = reader.reading();
                                        if (--m_readersRunning == 0)
                                            judgeReadings();
                                    });
        }
    }
    if (m_readersRunning == 0)
        judgeReadings();
}

void MediaCheck::judgeReadings()
{
    // Where there are parts, their merged reading stands for what was downloaded, replacing any
    // reading of the download file.
    if (!m_parts.isEmpty())
        m_download = mergedReading(m_parts);
    const QString file = m_files.result.isEmpty() ? m_files.download : m_files.result;
    // The disk is measured at the folder of the result, or of the download where there is no
    // result, after all readers have ended.
    const Verdict verdict = judge(m_files.road, m_download, m_result, diskAt(QFileInfo(file).path()));
    m_downloadWhole = verdict.downloadWhole;
    emitResult(verdict.result);
}

MediaCheck::Verdict MediaCheck::judge(Road road, const std::optional<MediaReading> &download,
                                      const std::optional<MediaReading> &result, const Disk &disk)
{
    Q_ASSERT(download || result);
    // Without a separate download reading, the result stands as what was downloaded.
    const MediaReading &downloaded = download ? *download : *result;
    QStringList details;
    if (download)
        details += readingText(QStringLiteral("Downloaded file"), *download);
    if (result)
        details += readingText(QStringLiteral("Saved file"), *result);
    const auto failure = [&details](const QString &text) { return JobResult::failure(text, details.join(u'\n')); };

    Verdict verdict;
    // The audio road also needs sound in the download; on the video road, a whole download is
    // enough.
    verdict.downloadWhole = downloaded.isWhole() && (road == Road::Video || downloaded.hasAudio);
    if (!verdict.downloadWhole) {
        verdict.result = failure(FailureCauses::diagnosisOf(FailureCauses::Cause::DownloadIncomplete, {}).sentence);
        return verdict;
    }
    if (!result) {
        verdict.result = JobResult::success();
        return verdict;
    }

    // A result is unreadable where ffprobe did not take it as media or the read-through did not
    // reach its end.
    const bool unreadable = !result->readable || result->playableSeconds < 0;
    // The picture and sound checks apply only to a readable result; an unreadable one falls
    // through to shortResultText.
    if (!unreadable && road == Road::Video && !result->hasVideo) {
        verdict.result = failure(QStringLiteral("The video the site offered as MP4 holds no picture, so it was not "
                                                "saved; choose MP3 or WAV to save its sound."));
        return verdict;
    }
    if (!unreadable && road == Road::Video && !result->hasAudio) {
        verdict.result = failure(QStringLiteral("The video the site offered as MP4 holds no sound, so it was not "
                                                "saved; this video cannot be saved as MP4 with its sound."));
        return verdict;
    }
    // Where download is nothing, this is the result's own length, and shortOfDownload is false.
    const double expected = downloaded.playableSeconds;
    // For example, a 300 s download and a result that plays 298.5 s differ by more than the
    // one-second tolerance, so the check fails.
    const bool shortOfDownload = download && result->playableSeconds < expected - lengthToleranceSeconds;
    if (unreadable || !result->hasAudio || !result->isWhole() || shortOfDownload) {
        // The larger of the two lengths feeds the estimate of missing bytes. A result without
        // sound is reported as unreadable rather than cut short.
        verdict.result = failure(shortResultText(*result, std::max(expected, result->declaredSeconds),
                                                 unreadable || !result->hasAudio, disk));
        return verdict;
    }
    verdict.result = JobResult::success();
    return verdict;
}
