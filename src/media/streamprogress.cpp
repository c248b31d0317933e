/*
 * Folds the percentages yt-dlp reports for each stream into one weighted, never-falling
 * percentage. The constructor fixes one weight per stream, and advance() keeps each stream's
 * furthest percentage and returns their weighted average.
 */
#include "streamprogress.h"

#include <algorithm>
#include <numeric>

StreamProgress::StreamProgress(const QList<YtDlpOutput::Stream> &streams)
{
    // True only for a non-empty list where every stream has a positive value in that field, so one
    // unknown size falls back to bit rates, and then to equal weights of 1.
    const auto all = [&streams](double YtDlpOutput::Stream::*field) {
        return !streams.isEmpty()
            && std::all_of(streams.begin(), streams.end(), [field](const auto &stream) { return stream.*field > 0; });
    };
    const bool bySize = all(&YtDlpOutput::Stream::bytes);
    const bool byRate = !bySize && all(&YtDlpOutput::Stream::kbps);
    for (const YtDlpOutput::Stream &stream : streams) {
        m_ids += stream.id;
        m_weights += bySize ? stream.bytes : byRate ? stream.kbps : 1.0;
    }
}

int StreamProgress::advance(const QString &id, int percent)
{
    if (percent < 0)
        return m_percent;
    const qsizetype index = m_ids.indexOf(id);
    // With fewer than two streams, or an id not among them, the reported percentage is the result,
    // held from falling.
    if (m_ids.size() < 2 || index < 0) {
        m_percent = std::max(m_percent, percent);
        return m_percent;
    }
    // Pieces fetched side by side report out of order: each stream counts as far as it got.
    int &reached = m_reached[id];
    reached = std::max(reached, percent);
    double done = 0;
    for (qsizetype i = 0; i < m_ids.size(); ++i)
        done += m_weights[i] * m_reached.value(m_ids[i]);
    // Every weight is above 0 and there are at least two streams here, so total is never 0.
    const double total = std::accumulate(m_weights.begin(), m_weights.end(), 0.0);
    m_percent = std::max(m_percent, static_cast<int>(done / total));
    return m_percent;
}
