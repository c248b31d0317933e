#include "ytdlpversionprobe.h"

#include "toolprobe.h"

namespace {
// A courtesy: a yt-dlp that does not answer by then delays no failure further.
constexpr int answerTimeoutMs = 5000;
}

YtDlpVersionProbe::YtDlpVersionProbe(QObject *parent)
    : QObject(parent)
{
}

YtDlpVersionProbe::~YtDlpVersionProbe() = default;

void YtDlpVersionProbe::start(const QString &program)
{
    if (program.isEmpty() || (program == m_program && (m_probe || m_version)))
        return;
    forget();
    m_program = program;
    m_probe = std::make_unique<ToolProbe>(Tool::YtDlp, program, answerTimeoutMs);
    connect(m_probe.get(), &ToolProbe::finished, this, [this] {
        m_version = m_probe->version();
        m_probe.release()->deleteLater(); // a finished job goes once its result is read
        Q_EMIT done();
    });
    m_probe->start();
}

void YtDlpVersionProbe::forget()
{
    if (m_probe) {
        m_probe->disconnect(this);
        m_probe->abandon();
        m_probe.release()->deleteLater();
    }
    m_program.clear();
    m_version.reset();
}
