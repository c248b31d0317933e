#pragma once

#include <memory>

#include <QObject>
#include <QString>
#include <QTimer>

#include "job.h"
#include "tool.h"

class ChildProcess;
struct ProcessResult;

// Runs "<program> --version" once and reads the answer: a release date from yt-dlp, "deno 2.x.y"
// from Deno. It tells whether the program runs at all, and whether a Deno is one that yt-dlp can
// use (2.3 or newer). One object probes one program.
class ToolProbe : public Job
{
    Q_OBJECT

public:
    // A program that has not answered within timeoutMs is ended and counts as not running.
    ToolProbe(Tool tool, const QString &program, int timeoutMs = 30000, QObject *parent = nullptr);
    ~ToolProbe() override;

    // result() then succeeded where the program ran and printed a usable version of its kind, and
    // otherwise says why not in a sentence.
    void start() override;

    // After finished(): the version it printed ("2025.10.22", "2.5.6"); empty where it printed none.
    QString version() const { return m_version; }

protected:
    void doCancel() override;

private:
    void onFinished(const ProcessResult &result);
    void finish(const QString &failure);

    std::unique_ptr<ChildProcess> m_process;
    QTimer m_timeout;
    Tool m_tool;
    QString m_program;
    int m_timeoutMs;
    QString m_output;
    QString m_version;
};
