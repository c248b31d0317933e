#pragma once

#include <memory>
#include <vector>

#include <QList>
#include <QString>

#include "fetchoptions.h"
#include "job.h"
#include "mp3pieces.h"

class ChildProcess;
struct ProcessResult;

// What the saved file says of the video; an empty field is left out of the file.
struct MediaTags
{
    QString title;
    QString artist;
    QString date;    // 2024-05-06
    QString address; // the video's page, as the comment
};

// Turns a downloaded file into the MP3 or WAV the user asked for, with the ffmpeg in ffmpegDir,
// as yt-dlp's own conversion would (192 kbit/s CBR MP3; 16-bit WAV), tagged, and the MP3 with
// its cover. An MP3 is encoded in pieces side by side, one a core (see Mp3Pieces), and comes
// out as one file whose audio matches a single encode of the whole. A WAV is one pass: its
// conversion is only a decode, quicker than the disk takes what it writes.
//
// Everything is written beside target, which is written last; the files it made on the way are
// left for the owner, who holds the folder. A cover FFmpeg cannot read leaves the file without
// one. Cancelling, abandoning or destroying it ends every FFmpeg it runs at once.
class AudioConversion : public Job
{
    Q_OBJECT

public:
    AudioConversion(const QString &ffmpegDir, OutputFormat format, const QString &source, const QString &target,
                    QObject *parent = nullptr);
    ~AudioConversion() override;

    void setTags(const MediaTags &tags) { m_tags = tags; }
    void setCover(const QString &picture) { m_cover = picture; }
    // How many pieces an MP3 may be encoded in; one a core where not set. A short source gets
    // fewer, each at least minimumPieceFrames long.
    void setPieces(int pieces) { m_pieces = pieces; }
    // Kept until every FFmpeg it started has ended: the folder they write into.
    void setHolds(std::shared_ptr<void> holds) { m_holds = std::move(holds); }

    static constexpr int minimumPieceFrames = 256; // about six seconds

    // Fails with a sentence that names the conversion, and FFmpeg's own words as details.
    void start() override;

    // After start(): into how many pieces the MP3 was cut.
    int piecesUsed() const { return int(m_cuts.size()); }

Q_SIGNALS:
    // How much of the MP3's encoding is done, 0..100; it never goes back.
    void progress(int percent);

protected:
    void doCancel() override;

private:
    ChildProcess *run(const QStringList &arguments, const QString &program = QStringLiteral("ffmpeg"));
    void onProbed(const ProcessResult &result, const QByteArray &output);
    void startPieces(qint64 estimatedSamples, int sampleRate);
    void onPieceDone(const ProcessResult &result);
    void onPieceLine(qsizetype piece, const QString &line);
    void onCoverDone(const ProcessResult &result);
    void joinWhenDone();
    void writeTagged(const QString &audio);
    QStringList tagArguments() const;
    QString sideFile(const QString &what) const;
    void failWith(const ProcessResult &result);
    void stopAll();

    QString m_ffmpegDir;
    OutputFormat m_format;
    QString m_source;
    QString m_target;
    MediaTags m_tags;
    QString m_cover;
    int m_pieces = 0;
    std::shared_ptr<void> m_holds;
    std::vector<std::unique_ptr<ChildProcess>> m_processes;
    QList<Mp3Pieces::Cut> m_cuts;
    QStringList m_pieceFiles;
    int m_piecesRunning = 0;
    struct Span
    {
        double start = 0;   // seconds into the source
        double length = 0;
        double done = 0;
    };
    QList<Span> m_spans;
    int m_percent = -1;
    bool m_coverRunning = false;
    QString m_readyCover; // the cover as the file will hold it, once made
};
