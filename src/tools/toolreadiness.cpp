/*
 * Settles whether the yt-dlp and Deno that were found can serve a fetch, with one version probe
 * each; LearnTools wraps that as a job. learn() hands yt-dlp to YtDlpVersionProbe and runs its own
 * ToolProbe for Deno. Either answer arrives at onAnswer(), which emits known() only once both
 * halves are settled.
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

void ToolReadiness::learn(const ToolPaths &tools)
{
    m_ytDlp = tools.ytDlp;
    m_versions.start(m_ytDlp);

    // Skipped when the Deno is unchanged and a probe is running or an answer is held; a stored
    // false counts as an answer.
    if (tools.deno == m_deno && (m_denoProbe || m_denoUsable))
        return;
    m_denoProbe.reset();
    m_deno = tools.deno;
    m_denoUsable.reset();
    // No Deno found: settled at once as unusable, without a probe.
    if (m_deno.isEmpty()) {
        m_denoUsable = false;
        return;
    }
    m_denoProbe = std::make_unique<ToolProbe>(Tool::Deno, m_deno, denoAnswerTimeoutMs);
    connect(m_denoProbe.get(), &ToolProbe::finished, this, [this] {
        m_denoUsable = m_denoProbe->result().succeeded();
        m_denoProbe.release()->deleteLater(); // a finished job goes once its result is read
        onAnswer();
    });
    m_denoProbe->start();
}

bool ToolReadiness::isKnown() const
{
    // An empty yt-dlp is never probed, so it counts as settled here.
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

LearnTools::LearnTools(ToolReadiness &readiness, const ToolPaths &tools, QObject *parent)
    : Job(parent)
    , m_readiness(readiness)
    , m_tools(tools)
{
}

void LearnTools::start()
{
    setRunning();
    m_readiness.learn(m_tools);
    // Already known: succeeds at once instead of waiting for a known() that would not come.
    if (m_readiness.isKnown()) {
        emitResult(JobResult::success());
        return;
    }
    connect(&m_readiness, &ToolReadiness::known, this, [this] { emitResult(JobResult::success()); });
}

void LearnTools::doCancel()
{
    // Only unhooks this job; the probes go on and their answers are kept.
    m_readiness.disconnect(this);
}
