#pragma once

#include <optional>

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include "result.h"
#include "workerjob.h"

// One MP3 encoded in pieces, one LAME encoder each, and joined into one stream that decodes as a
// single encode of the whole would: the same length, and no gap or repeat at any join.
//
// Two LAME encodes put end to end do not make that: each begins with its encoder delay, so the
// join would add 1,152 samples and shift everything after. Instead every piece lies on the
// 1,152-sample frame grid, and each piece after the first is encoded from leadFrames before its
// cut and with the bit reservoir off, so that the first frame it keeps begins where the piece
// before stopped, from an encoder that has settled, and borrows nothing from frames that are
// dropped. Each piece but the last runs on tailFrames past its end, so that its last kept frame
// is encoded from the samples that really follow it rather than from silence.
//
// Only MPEG-1 Layer III (32, 44.1 and 48 kHz), which is what the audio road writes at 192 kbit/s.
namespace Mp3Pieces {

constexpr int samplesPerFrame = 1152;
constexpr int leadFrames = 4;
constexpr int tailFrames = 2;

struct FrameHeader
{
    int bytes = 0;
    int sampleRate = 0;
    int channels = 0;
};

// The MPEG-1 Layer III frame header at the start of data; nothing where there is none.
std::optional<FrameHeader> readFrameHeader(QByteArrayView data);

// A piece as FFmpeg wrote it (mp3 muxer, no ID3 tag): an Info frame with the LAME tag that gives
// the encoder delay and padding, then the audio frames.
struct Piece
{
    QByteArrayView infoFrame;
    QList<qsizetype> frameOffsets; // of each audio frame, then of the end of the last
    FrameHeader format;
    int delay = 0;
    int padding = 0;

    qsizetype frames() const { return frameOffsets.isEmpty() ? 0 : frameOffsets.size() - 1; }
    // How many samples the piece was encoded from.
    qint64 inputSamples() const { return qint64(frames()) * samplesPerFrame - delay - padding; }
};
Result<Piece> readPiece(QByteArrayView file);

// Where one piece is cut from the source, in samples of the decoded source.
struct Cut
{
    qint64 inputStart = 0;  // the encoder starts here: leadFrames before the piece, or 0
    qint64 inputEnd = -1;   // and stops here: tailFrames past the piece; -1 for the source's end
    int skipFrames = 0;     // frames of its output that belong to the piece before
    int keepFrames = -1;    // frames it adds to the stream; -1 for all the rest
};

// How a source of about estimatedSamples (a length the container gives, which may be off a
// little either way) is cut into at most pieces pieces. Fewer where it is too short to give
// each at least minimumFrames.
//
// Every piece's encoder decodes the source from its start (seeking in it is not exact to the
// sample), so a later piece decodes more: decodeShare, the time decoding a stretch takes against
// encoding it, gives earlier pieces more to encode, so that all end at about the same time.
QList<Cut> plan(qint64 estimatedSamples, int pieces, int minimumFrames = 1, double decodeShare = 0);

// Joins the encoded pieces, in the order of cuts, into target, with an Info frame that gives the
// whole: frame count, length in bytes, seek table, and the encoder delay and padding, so players
// show the right duration and trim the encoder's padding. Where the source was shorter than the
// plan guessed, the first piece that ran out is the last one used. Stops early where stop turns
// true.
Result<> join(const QStringList &pieceFiles, const QList<Cut> &cuts, const QString &target, const StopFlag &stop);

} // namespace Mp3Pieces
