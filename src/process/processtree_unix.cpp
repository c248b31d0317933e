#include "processtree.h"

#include <cerrno>
#include <csignal>

#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <QProcess>

void prepareProcessTree(QProcess &process)
{
#ifdef __linux__
    const pid_t parent = ::getpid();
#endif
    process.setChildProcessModifier([=] {
        // A process group of its own: yt-dlp's FFmpeg children join it, so one signal reaches them all.
        ::setpgid(0, 0);
#ifdef __linux__
        // yt-dlp dies with the program even where the program could not end it (SIGKILL).
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
#endif
    });
}

bool killProcessTree(QProcess &process)
{
    const qint64 pid = process.processId();
    if (pid <= 0)
        return true;
    // ESRCH: the whole group is gone already.
    return ::kill(static_cast<pid_t>(-pid), SIGKILL) == 0 || errno == ESRCH;
}
