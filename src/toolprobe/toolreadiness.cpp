/*
 * Tells when the tools' readiness is known. learn() restarts the yt-dlp version probe, and starts
 * a probe of Deno's answer when the Deno path is new. Each answer goes through onAnswer(), which
 * emits known() once both sides are in.
 */
#include "toolreadiness.h"

#include "toolprobe.h"

namespace {
// Deno answers "--version" at once; one that does not is of no use to yt-dlp either.
constexpr int denoAnswerTimeoutMs = 10000;
}

ToolReadiness::ToolReadiness(QObject *parent)
    : QObject(parent)
{
    connect(&m_versions, &YtDlpVersionProbe::done, this, &ToolReadiness::onAnswer);
}

ToolReadiness::~ToolReadiness() = default;

void ToolReadiness::learn(const FetchTools &tools)
{
    m_ytDlp = tools.ytDlp;
    m_versions.start(m_ytDlp);

    // A Deno path that is being probed or already has an answer is not probed again. An empty path
    // counts as known unusable, with no probe.
    if (tools.deno == m_deno && (m_denoProbe || m_denoUsable))
        return;
    m_denoProbe.reset();
    m_deno = tools.deno;
    m_denoUsable.reset();
    if (m_deno.isEmpty()) {
        m_denoUsable = false;
        return;
    }
    m_denoProbe = std::make_unique<ToolProbe>();
    connect(m_denoProbe.get(), &ToolProbe::finished, this, [this] {
        m_denoUsable = m_denoProbe->result().succeeded();
        // release() comes first so the unique_ptr does not delete the probe while its own signal
        // is still running; deleteLater() then ends it from the event loop.
        m_denoProbe.release()->deleteLater(); // from inside its own signal
        onAnswer();
    });
    m_denoProbe->start(Tool::Deno, m_deno, denoAnswerTimeoutMs);
}

bool ToolReadiness::isKnown() const
{
    // With no yt-dlp path, that side needs no answer.
    return (m_ytDlp.isEmpty() || m_versions.isDone()) && m_denoUsable.has_value();
}

void ToolReadiness::forget()
{
    m_versions.forget();
    m_denoProbe.reset();
    m_denoUsable.reset();
    m_ytDlp.clear();
    m_deno.clear();
}

void ToolReadiness::onAnswer()
{
    if (isKnown())
        Q_EMIT known();
}
