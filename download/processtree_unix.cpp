#include "processtree.h"

#include <csignal>

#include <unistd.h>

#include <QProcess>

void prepareProcessTree(QProcess &process)
{
    // A process group of its own: yt-dlp's FFmpeg children join it, so one signal reaches them all.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

void killProcessTree(QProcess &process)
{
    const qint64 pid = process.processId();
    if (pid <= 0)
        return;
    ::kill(static_cast<pid_t>(-pid), SIGKILL);
}
