/*
 * Reads the MP3 pieces FFmpeg encodes, plans where a source is cut into them, and joins them into
 * one file. plan() gives each piece's Cut before any encoding, and join() then reads each piece
 * with readPiece(), which walks its frames with readFrameHeader() and takes delay and padding from
 * the LAME tag. join() writes the first piece's Info frame as a placeholder, appends each piece's
 * kept frames while counting samples, frame starts and a running CRC, then rewrites that frame in
 * place with totals for the whole.
 */
#include "mp3pieces.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QFile>
#include <QtEndian>

namespace Mp3Pieces {

namespace {

// The Info frame's fields, from the start of its "Info"/"Xing" word (LAME's layout, as FFmpeg writes it).
constexpr int frameCountAt = 8;
constexpr int byteCountAt = 12;
constexpr int seekTableAt = 16;
constexpr int seekTableSize = 100;
constexpr int delayAndPaddingAt = 141;
constexpr int musicLengthAt = 148;
constexpr int musicCrcAt = 152;
constexpr int tagCrcAt = 154;
constexpr int tagSize = 156;
constexpr int maxDelayOrPadding = 4095; // twelve bits each

// CRC-16 as LAME's tag uses it (polynomial 0x8005, reflected, starting at 0).
constexpr std::array<quint16, 256> crcTable = [] {
    std::array<quint16, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
        table[i] = quint16(crc);
    }
    return table;
}();

// Table-driven, one byte at a time; the crc passed in is carried on, so join() runs a single CRC
// across the kept audio of every piece by feeding each stretch in turn.
quint16 crc16(quint16 crc, QByteArrayView data)
{
    for (const char c : data)
        crc = quint16((crc >> 8) ^ crcTable[(crc ^ quint8(c)) & 0xFF]);
    return crc;
}

// Where the Info word sits: after the header and the side information.
int infoWordOffset(const FrameHeader &format)
{
    // Four header bytes, then MPEG-1 side information of 17 bytes for mono or 32 otherwise, so the
    // word sits at byte 21 or 36.
    return 4 + (format.channels == 1 ? 17 : 32);
}

QString damaged(const QString &what)
{
    return QStringLiteral("FFmpeg wrote a piece of the MP3 that cannot be joined: %1.").arg(what);
}

} // namespace

std::optional<FrameHeader> readFrameHeader(QByteArrayView data)
{
    static constexpr std::array<int, 16> kbps{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static constexpr std::array<int, 4> rates{44100, 48000, 32000, 0};
    if (data.size() < 4)
        return std::nullopt;
    const auto byte = [&](int i) { return quint8(data[i]); };
    // Sync, MPEG-1, Layer III.
    if (byte(0) != 0xFF || (byte(1) & 0xFE) != 0xFA)
        return std::nullopt;
    const int bitrate = kbps[byte(2) >> 4];
    const int rate = rates[(byte(2) >> 2) & 3];
    if (bitrate == 0 || rate == 0)
        return std::nullopt;
    FrameHeader header;
    header.sampleRate = rate;
    // Layer III frame length plus the padding bit: at 192 kbit/s and 44.1 kHz, 144000 * 192 /
    // 44100 gives 626 by integer division, 627 with padding set.
    header.bytes = 144000 * bitrate / rate + ((byte(2) >> 1) & 1);
    header.channels = (byte(3) >> 6) == 3 ? 1 : 2;
    return header;
}

Result<Piece> readPiece(QByteArrayView file)
{
    Piece piece;
    const std::optional<FrameHeader> first = readFrameHeader(file);
    // The first frame is the Info frame and must lie whole inside the file.
    if (!first || first->bytes > file.size())
        return failure(damaged(QStringLiteral("it does not begin with an MP3 frame")));
    piece.format = *first;
    piece.infoFrame = file.first(first->bytes);
    const int word = infoWordOffset(*first);
    if (word + tagSize > first->bytes)
        return failure(damaged(QStringLiteral("its first frame is too small for an Info tag")));
    const QByteArrayView tag = piece.infoFrame.sliced(word);
    if (tag.first(4) != "Info" && tag.first(4) != "Xing")
        return failure(damaged(QStringLiteral("it has no Info tag")));
    // The 24 bits at 141..143 hold the delay (high 12 bits) and padding (low 12); reading four
    // bytes from 140 and masking keeps just those three, so bytes 0x24 0x00 0x80 give delay 576
    // and padding 128.
    const quint32 delayAndPadding = qFromBigEndian<quint32>(tag.data() + delayAndPaddingAt - 1) & 0xFFFFFF;
    piece.delay = int(delayAndPadding >> 12);
    piece.padding = int(delayAndPadding & 0xFFF);

    // Every frame after the Info frame must carry the first frame's rate and channels and fit
    // whole, so a cut-off tail or foreign bytes fail the piece.
    qsizetype at = first->bytes;
    while (at < file.size()) {
        const std::optional<FrameHeader> header = readFrameHeader(file.sliced(at));
        if (!header || header->sampleRate != first->sampleRate || header->channels != first->channels)
            return failure(damaged(QStringLiteral("a frame at byte %1 is not one of the stream's").arg(at)));
        if (at + header->bytes > file.size())
            return failure(damaged(QStringLiteral("its last frame is cut short")));
        piece.frameOffsets.append(at);
        at += header->bytes;
    }
    piece.frameOffsets.append(at);
    // The tag's count leaves out the Info frame itself and must equal the frames just walked.
    const quint32 frames = qFromBigEndian<quint32>(tag.data() + frameCountAt);
    if (frames != quint32(piece.frames()))
        return failure(damaged(QStringLiteral("its Info tag counts %1 frames, it holds %2").arg(frames).arg(piece.frames())));
    return piece;
}

QList<Cut> plan(qint64 estimatedSamples, int pieces, int minimumFrames, double decodeShare)
{
    // Frames rounded up, at least 1; most caps the count so each piece can get minimumFrames, e.g.
    // 1,000 frames with a minimum of 100 allow at most 10 pieces.
    const qint64 frames = std::max<qint64>(1, (estimatedSamples + samplesPerFrame - 1) / samplesPerFrame);
    const qint64 most = std::max<qint64>(1, frames / std::max(1, minimumFrames));
    const qint64 count = std::clamp<qint64>(pieces, 1, most);
    // Piece k takes decodeShare * end_k + (end_k - end_k-1) to make; the same for every piece
    // where end_k grows as the sum of q^j for j = 1..k, with q = 1 / (1 + decodeShare).
    const double q = 1 / (1 + std::max(0.0, decodeShare));
    // Example: 1,000 frames, 4 pieces, minimumFrames 1 and decodeShare 1 give q = 0.5 and ends
    // 0.5, 0.75, 0.875, 0.9375, so cuts fall at 533, 800 and 933 and the pieces keep 533, 267, 133
    // and 67 frames; each costs about 1,066 frames of decoding plus encoding.
    QList<double> ends;
    double sum = 0;
    for (qint64 k = 1; k <= count; ++k) {
        sum += std::pow(q, double(k));
        ends.append(sum);
    }
    QList<Cut> cuts;
    qint64 first = 0; // in frames
    for (qint64 k = 0; k < count; ++k) {
        Cut cut;
        // Pieces after the first start leadFrames early and drop those frames at the join: with
        // first = 533 the encoder starts at frame 529, sample 609,408.
        cut.skipFrames = k == 0 ? 0 : leadFrames;
        cut.inputStart = (first - cut.skipFrames) * samplesPerFrame;
        if (k + 1 < count) {
            // Never less than the minimum, and room left for the pieces after it.
            const qint64 end = std::clamp<qint64>(qint64(std::llround(frames * ends[k] / sum)),
                                                  first + std::max(1, minimumFrames),
                                                  frames - (count - 1 - k) * std::max(1, minimumFrames));
            cut.keepFrames = int(end - first);
            cut.inputEnd = (end + tailFrames) * samplesPerFrame;
            first = end;
        }
        cuts.append(cut);
    }
    return cuts;
}

Result<> join(const QStringList &pieceFiles, const QList<Cut> &cuts, const QString &target, const StopFlag &stop)
{
    if (pieceFiles.isEmpty() || pieceFiles.size() != cuts.size())
        return failure(QStringLiteral("There is no MP3 to join."));
    QFile out(target);
    // NewOnly refuses a target that already exists, so nothing is overwritten.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return failure(QStringLiteral("The MP3 could not be written: %1").arg(out.errorString()));
    const auto written = [&](QByteArrayView data) { return out.write(data.data(), data.size()) == data.size(); };
    const auto writeFailed = [&] { return failure(QStringLiteral("The MP3 could not be written: %1").arg(out.errorString())); };

    QByteArray info;
    FrameHeader format;
    int delay = 0;
    qint64 samples = 0;
    int padding = -1;
    bool ended = false;
    quint16 musicCrc = 0;
    QList<qint64> frameStarts; // in the joined audio, for the seek table
    qint64 audioBytes = 0;
    for (qsizetype k = 0; k < pieceFiles.size() && !ended; ++k) {
        if (stop)
            return failure(QStringLiteral("The MP3 was not finished."));
        QFile file(pieceFiles[k]);
        if (!file.open(QIODevice::ReadOnly))
            return failure(QStringLiteral("A piece of the MP3 could not be read: %1").arg(file.errorString()));
        const qint64 size = file.size();
        // An empty file maps to nothing and fails here; the mapping lasts only while file is open,
        // within this pass of the loop.
        const uchar *mapped = size > 0 ? file.map(0, size) : nullptr;
        if (!mapped)
            return failure(QStringLiteral("A piece of the MP3 could not be read: %1").arg(file.errorString()));
        const Result<Piece> piece = readPiece(QByteArrayView(mapped, size));
        if (!piece)
            return failure(piece.error());
        const Cut &cut = cuts[k];
        if (k == 0) {
            format = piece->format;
            delay = piece->delay;
            // Copied, because the mapping goes when file closes; this copy is later filled with
            // the totals and written over the placeholder.
            info = piece->infoFrame.toByteArray();
            if (!written(info))
                return writeFailed();
        } else if (piece->format.sampleRate != format.sampleRate || piece->format.channels != format.channels
                   || piece->infoFrame.size() != info.size() || piece->delay != delay) {
            return failure(damaged(QStringLiteral("its pieces differ in format")));
        }
        // A piece that got less than its share plus the tail ran into the end of the source, and is
        // the last one needed.
        const qint64 wanted = cut.inputEnd < 0 ? -1 : cut.inputEnd - cut.inputStart;
        const bool last = wanted < 0 || piece->inputSamples() < wanted;
        const qsizetype from = std::min<qsizetype>(cut.skipFrames, piece->frames());
        const qsizetype to = last ? piece->frames() : from + cut.keepFrames;
        if (to > piece->frames())
            return failure(damaged(QStringLiteral("a piece holds fewer frames than it was encoded from")));
        // The piece that ends the stream adds everything it was encoded from, less the lead it
        // skips; the others add exactly their kept frames.
        if (last)
            samples += piece->inputSamples() - qint64(cut.skipFrames) * samplesPerFrame;
        else
            samples += qint64(cut.keepFrames) * samplesPerFrame;

        for (qsizetype i = from; i < to; ++i)
            frameStarts.append(audioBytes + piece->frameOffsets[i] - piece->frameOffsets[from]);
        const QByteArrayView kept(mapped + piece->frameOffsets[from], piece->frameOffsets[to] - piece->frameOffsets[from]);
        musicCrc = crc16(musicCrc, kept);
        if (!written(kept))
            return writeFailed();
        audioBytes += kept.size();
        ended = last;
        if (last)
            padding = int(qint64(frameStarts.size()) * samplesPerFrame - delay - samples);
    }
    if (padding < 0 || padding > maxDelayOrPadding || samples <= 0)
        return failure(damaged(QStringLiteral("its pieces do not add up to the source's length")));

    // The Info frame for the whole, in place of the first piece's.
    const int word = infoWordOffset(format);
    char *tag = info.data() + word;
    const qint64 totalBytes = info.size() + audioBytes;
    const qsizetype frames = frameStarts.size();
    qToBigEndian<quint32>(quint32(frames), tag + frameCountAt);
    qToBigEndian<quint32>(quint32(totalBytes), tag + byteCountAt);
    for (int i = 0; i < seekTableSize; ++i) {
        // Entry i is where the frame at i percent of the stream begins, as a share of the whole
        // file scaled to 0..255: a frame at byte 313,500 of 627,000 gives 128.
        const qint64 at = i == 0 ? 0 : info.size() + frameStarts[qsizetype(qint64(i) * frames / seekTableSize)];
        tag[seekTableAt + i] = char(std::min<qint64>(255, 256 * at / totalBytes));
    }
    const quint32 delayAndPadding = (quint32(delay) << 12) | quint32(padding);
    tag[delayAndPaddingAt] = char(delayAndPadding >> 16);
    tag[delayAndPaddingAt + 1] = char(delayAndPadding >> 8);
    tag[delayAndPaddingAt + 2] = char(delayAndPadding);
    qToBigEndian<quint32>(quint32(totalBytes), tag + musicLengthAt);
    qToBigEndian<quint16>(musicCrc, tag + musicCrcAt);
    // Computed last, over every byte of the frame before the tag's own CRC field, so it covers the
    // fields written just above.
    qToBigEndian<quint16>(crc16(0, QByteArrayView(info).first(word + tagCrcAt)), tag + tagCrcAt);
    // The rewritten Info frame keeps the placeholder's size, so writing it at 0 leaves the audio
    // after it untouched.
    if (!out.seek(0) || !written(info) || !out.flush())
        return writeFailed();
    out.close();
    // close() flushes, and a failure there shows only in error().
    if (out.error() != QFileDevice::NoError)
        return writeFailed();
    return {};
}

} // namespace Mp3Pieces
