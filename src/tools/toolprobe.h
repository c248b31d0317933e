#pragma once

#include <memory>

#include <QObject>
#include <QString>
#include <QTimer>

class ChildProcess;
struct ProcessResult;

// The tools Clipwarden can fetch for itself. FFmpeg stands for both its programs, ffmpeg and
// ffprobe.
enum class Tool { YtDlp, Deno, Ffmpeg };

// "yt-dlp", "Deno" or "FFmpeg", as the user reads it.
QString toolName(Tool tool);

// Runs "<program> --version" ("-version" for FFmpeg's) once and reads the answer: a release date
// from yt-dlp, "deno 2.x.y" from Deno, "ffmpeg version <v>" or "ffprobe version <v>" from FFmpeg's
// programs. It tells whether the program runs at all, and whether a Deno is one that yt-dlp can
// use (2.3 or newer). One object probes one program.
class ToolProbe : public QObject
{
    Q_OBJECT

public:
    explicit ToolProbe(QObject *parent = nullptr);
    ~ToolProbe() override;

    // Returns at once; finished() follows exactly once, from the event loop. A program that has
    // not answered within timeoutMs is ended and counts as not running.
    void start(Tool tool, const QString &program, int timeoutMs = 30000);

    // After finished(): the program ran and printed a version of its kind that is usable.
    bool usable() const { return m_failure.isEmpty(); }

    // After finished(): the version it printed ("2025.10.22", "2.5.6", "N-121583-g1d2c3b4e5f");
    // empty where it printed none.
    QString version() const { return m_version; }

    // After finished(): why it is not usable, in a sentence; empty where it is.
    QString failure() const { return m_failure; }

Q_SIGNALS:
    void finished();

private:
    void onFinished(const ProcessResult &result);
    void finish(const QString &failure);

    std::unique_ptr<ChildProcess> m_process;
    QTimer m_timeout;
    Tool m_tool = Tool::YtDlp;
    QString m_output;
    QString m_version;
    QString m_failure;
};
