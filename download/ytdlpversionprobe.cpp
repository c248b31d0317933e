#include "ytdlpversionprobe.h"

#include <QTimer>

#include "childprocess.h"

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
    if (program.isEmpty() || (program == m_program && (m_child || m_version)))
        return;
    forget();
    m_program = program;
    m_child = std::make_unique<ChildProcess>();
    auto firstLine = std::make_shared<QString>();
    connect(m_child.get(), &ChildProcess::stdoutLine, this, [firstLine](const QString &line) {
        if (firstLine->isEmpty())
            *firstLine = line.trimmed();
    });
    connect(m_child.get(), &ChildProcess::finished, this, [this, firstLine](const ProcessResult &result) {
        finish(result.succeeded() ? *firstLine : QString());
    });
    QTimer::singleShot(answerTimeoutMs, m_child.get(), [this] { finish(QString()); });
    m_child->start(program, {QStringLiteral("--version")});
}

void YtDlpVersionProbe::forget()
{
    if (m_child) {
        m_child->disconnect(this);
        m_child.release()->deleteLater(); // possibly from inside its own signal
    }
    m_program.clear();
    m_version.reset();
}

void YtDlpVersionProbe::finish(const QString &version)
{
    if (!m_child)
        return;
    m_child->disconnect(this);
    m_child.release()->deleteLater();
    m_version = version;
    Q_EMIT done();
}
