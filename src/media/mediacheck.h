#pragma once

#include <memory>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "job.h"

class ChildProcess;
struct ProcessResult;

// What FFmpeg's tools read of one media file.
struct MediaReading
{
    bool readable = false;        // ffprobe opened it as media
    bool hasAudio = false;
    bool hasVideo = false;        // a picture that moves: a cover image does not count
    double declaredSeconds = -1;  // the length the file gives itself; -1 where it gives none
    double playableSeconds = -1;  // how far its packets really reach; -1 where none could be read
    qint64 bytes = 0;

    // Readable, and its packets reach the length it gives itself.
    bool isWhole() const;
};

// How far two lengths of the same media may differ: a second, more than any format's own padding
// (an MP3's encoder delay, an AAC's priming, a video's last frame) and far less than what a cut
// or a full disk takes away.
constexpr double lengthToleranceSeconds = 1.0;

// Reads one file with the ffprobe and ffmpeg in ffmpegDir: ffprobe for the streams and the length
// the file gives itself, then ffmpeg reads its packets through, without decoding them, to learn
// how far they reach (a download cut short still says how long it should be). Only reads.
class MediaReader : public Job
{
    Q_OBJECT

public:
    enum class Streams { FirstAudio, PictureAndSound };

    // holds is kept until the programs reading file have ended, even where the reader is
    // abandoned before (the folder that holds file, say).
    MediaReader(const QString &ffmpegDir, const QString &file, Streams streams, std::shared_ptr<void> holds = {},
                QObject *parent = nullptr);
    ~MediaReader() override;

    // The job always succeeds: a file that cannot be read is a reading that says so.
    void start() override;

    MediaReading reading() const { return m_reading; }

protected:
    void doCancel() override;

private:
    void onProbed(const ProcessResult &result);
    void onReadThrough(const ProcessResult &result);

    QString m_ffmpegDir;
    QString m_file;
    Streams m_streams;
    std::shared_ptr<void> m_holds;
    void startReadThrough();
    void finishWhenRead();

    std::unique_ptr<ChildProcess> m_probe;
    std::unique_ptr<ChildProcess> m_readThrough; // beside the probe: it needs nothing the probe learns
    bool m_probed = false;
    bool m_readAll = false;
    QByteArray m_output;
    MediaReading m_reading;
};

// Streams downloaded apart, read as one download: readable and whole where each is, with a
// picture or sound where any has one, as long as the longest.
MediaReading mergedReading(const QList<MediaReading> &parts);

// Whether the file a road made is whole before it may be called saved. A download cut short (a
// site that sent less than it announced), a result shorter than what it was made from (a disk
// that filled during the conversion, a file size limit, FFmpeg stopping early) and an MP4 without
// picture or sound fail, with one sentence that says which and what the user can do, and the
// lengths read as details. The files are only read.
class MediaCheck : public Job
{
    Q_OBJECT

public:
    enum class Road { Audio, Video };

    struct Files
    {
        Road road = Road::Audio;
        // The file to be saved; empty to judge only the download.
        QString result;
        // What was downloaded, where the road made the result from it; empty (or the result's own
        // path) where the result is the download itself.
        QString download;
        // Where the result was merged from streams downloaded apart (a picture and a sound): those
        // streams, judged together as what was downloaded. Each must be whole, and the result as
        // long as the longest.
        QStringList parts;
        // Kept until the programs reading the files have ended: the folder that holds them.
        std::shared_ptr<void> holds;
    };

    // What the disk holding the result allows, for telling a full disk or a size limit from
    // FFmpeg's own fault.
    struct Disk
    {
        qint64 bytesAvailable = -1; // -1 where not known
        std::optional<qint64> largestFile;
    };

    // The disk that holds folder, now.
    static Disk diskAt(const QString &folder);

    // Why a file that stopped at bytesWritten, though bytesNeeded more were to come, stopped where
    // the disk tells: it filled up, or the file reached the largest size the disk or a limit
    // takes. Nothing where neither is so.
    enum class OutOfRoom { No, DiskFull, FileTooLarge };
    static OutOfRoom outOfRoom(qint64 bytesWritten, qint64 bytesNeeded, const Disk &disk);

    MediaCheck(const QString &ffmpegDir, const Files &files, QObject *parent = nullptr);
    ~MediaCheck() override;

    // result() succeeds where the result (or, without one, the download) is whole.
    void start() override;

    // After finished(): the download is whole, so it may be kept where the result is not.
    bool downloadWhole() const { return m_downloadWhole; }

    // The judgement itself, from the readings: download is nothing where the result is the
    // download itself, result nothing where only the download is judged.
    struct Verdict
    {
        JobResult result;
        bool downloadWhole = false;
    };
    static Verdict judge(Road road, const std::optional<MediaReading> &download,
                         const std::optional<MediaReading> &result, const Disk &disk);

private:
    void judgeReadings();

    QString m_ffmpegDir;
    Files m_files;
    std::optional<MediaReading> m_download;
    std::optional<MediaReading> m_result;
    QList<MediaReading> m_parts;
    bool m_downloadWhole = false;
    int m_readersRunning = 0;
};
