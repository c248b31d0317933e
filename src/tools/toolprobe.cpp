/*
 * Runs a tool once with "--version" under a timer and turns the outcome into a job result with a
 * one-sentence reason. start() sends the child's output lines into a capped buffer, its end to
 * onFinished(), and the timer's expiry to stopping the child and failing. Each of these paths
 * reports through finish(), which disconnects the timer from this object before emitting.
 * onFinished() checks, in order, that the child started, that it exited cleanly, and that it
 * printed a version of the expected kind.
 */
#include "toolprobe.h"

#include "childprocess.h"
#include "denoversion.h"
#include "ytdlpversion.h"

namespace {
constexpr qsizetype maxOutputChars = 4096;
}

ToolProbe::ToolProbe(Tool tool, const QString &program, int timeoutMs, QObject *parent)
    : Job(parent)
    , m_tool(tool)
    , m_program(program)
    , m_timeoutMs(timeoutMs)
{
    // Single shot, so the timeout can fire at most once per start().
    m_timeout.setSingleShot(true);
}

ToolProbe::~ToolProbe() = default;

void ToolProbe::start()
{
    setRunning();
    m_process = std::make_unique<ChildProcess>();
    connect(m_process.get(), &ChildProcess::stdoutLine, this, [this](const QString &line) {
        // Lines are appended only while the buffer holds fewer than 4096 characters, so the last
        // line appended can take it past that count.
        if (m_output.size() < maxOutputChars)
            m_output += line + u'\n';
    });
    connect(m_process.get(), &ChildProcess::finished, this, &ToolProbe::onFinished);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        m_process->stop();
        // m_timeoutMs / 1000.0 reads 10000 as "10" and 5000 as "5" in the sentence.
        finish(QStringLiteral("It did not answer within %1 seconds.").arg(m_timeoutMs / 1000.0));
    });
    m_timeout.start(m_timeoutMs);
    m_process->start(m_program, {QStringLiteral("--version")});
}

void ToolProbe::onFinished(const ProcessResult &result)
{
    // Stopped first so the timeout cannot fire for a child that has already ended.
    m_timeout.stop();
    using Status = ProcessResult::Status;
    if (result.status == Status::FailedToStart) {
        finish(QStringLiteral("It could not be started: %1.").arg(result.errorString));
        return;
    }
    if (!result.succeeded()) {
        // Keeps only the last stderr line, e.g. "warning: x\nERROR: y\n" gives "ERROR: y".
        const QString said = result.stderrText.trimmed().section(u'\n', -1).trimmed();
        const QString how = result.status == Status::Crashed
            ? QStringLiteral("It stopped unexpectedly.")
            : QStringLiteral("It stopped with exit code %1.").arg(result.exitCode);
        finish(said.isEmpty() ? how : how + QStringLiteral(" It said: ") + said);
        return;
    }

    // A trimmed excerpt of at most 200 characters, used only to quote the output in a failure.
    const QString printed = m_output.trimmed().left(200);
    if (m_tool == Tool::YtDlp) {
        // yt-dlp's version must be its first line and must read as a release date, such as
        // "2025.10.22".
        const QString firstLine = printed.section(u'\n', 0, 0).trimmed();
        if (!YtDlpVersion::releaseDate(firstLine)) {
            finish(QStringLiteral("It printed no yt-dlp version (\"%1\").").arg(printed));
            return;
        }
        m_version = firstLine;
        finish({});
        return;
    }

    const auto version = DenoVersion::parse(m_output);
    if (!version) {
        finish(QStringLiteral("It printed no Deno version (\"%1\").").arg(printed));
        return;
    }
    m_version = version->toString();
    // m_version is set before this check, so version() still reports a Deno that is too old.
    if (!DenoVersion::isUsable(*version)) {
        finish(QStringLiteral("It is Deno %1, and yt-dlp needs Deno %2 or newer.")
                   .arg(m_version, DenoVersion::minimumForYtDlp().toString()));
        return;
    }
    finish({});
}

void ToolProbe::finish(const QString &failure)
{
    m_timeout.disconnect(this);
    emitResult(failure.isEmpty() ? JobResult::success() : JobResult::failure(failure));
}

void ToolProbe::doCancel()
{
    // Stops the timer and the child; no result is emitted from here.
    m_timeout.stop();
    if (m_process)
        m_process->stop();
}
