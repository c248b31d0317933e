// clipwarden-guard PROGRAM [ARGUMENT...]
//
// Runs PROGRAM with its arguments and ends as it ends, so that whoever started the guard sees
// the program's own outcome: the same exit status, or death by the same signal. Standard input,
// output and error are the program's own; the guard copies nothing.
//
// What it adds: the guard leads a process group, which PROGRAM and everything it starts belong
// to, and when the guard's parent dies (SIGKILL included) or the guard receives SIGTERM, SIGINT
// or SIGHUP, it SIGKILLs that whole group, itself included. The system ends only a process's
// direct children with their parent; yt-dlp's FFmpeg and Deno would otherwise outlive the
// program that wanted them.
//
// Descriptors above standard error are closed before PROGRAM runs: QProcess hands its child every
// descriptor this program inherited without close-on-exec, and PROGRAM has no business with any
// of them.
//
// PROGRAM is run as given, without a search of PATH. Where it cannot be run at all, the guard
// writes one line "clipwarden-guard: execve failed with errno N" to standard error and exits
// with status 127 (see processTreeStartFailure()).
//
// Only the C library: it runs before every child, so it must start fast.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <initializer_list>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

extern char **environ;

namespace {

void endTheGroup(int)
{
    ::kill(0, SIGKILL);
}

// Ends this process as the program ended.
int endAs(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    const int signal = WTERMSIG(status);
    // The program has left its core file already, if any; the guard's would only confuse.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    return 128 + signal; // a signal that does not end a process
}

void closeInheritedDescriptors()
{
#ifdef __linux__
    if (::close_range(3, ~0U, 0) == 0)
        return;
#endif
    // Kernels before close_range(): each one in turn, as far as a process may have them.
    long last = ::sysconf(_SC_OPEN_MAX);
    if (last < 0 || last > (1L << 20))
        last = 1L << 16;
    for (int fd = 3; fd < last; ++fd)
        ::close(fd);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fputs("usage: clipwarden-guard PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    // Normally the group is ours already (ChildProcess makes it before the guard runs); killing
    // a group we do not lead would hit our parent.
    ::setpgid(0, 0);
    if (::getpgrp() != ::getpid()) {
        std::fputs("clipwarden-guard: cannot lead a process group of its own\n", stderr);
        return 2;
    }

    struct sigaction action = {};
    action.sa_handler = endTheGroup;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
#ifdef __linux__
    // From here on the parent's death reaches endTheGroup(). Until now, a parent-death signal
    // ChildProcess set before the guard ran (SIGKILL) covered the guard, which had no children.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif

    closeInheritedDescriptors();

    // posix_spawn() resets the handlers above to their defaults in the program, and reports a
    // failed exec as its result.
    pid_t program = 0;
    const int failed = ::posix_spawn(&program, argv[1], nullptr, nullptr, argv + 1, environ);
    if (failed != 0) {
        std::fprintf(stderr, "clipwarden-guard: execve failed with errno %d\n", failed);
        return 127;
    }

    int status = 0;
    while (::waitpid(program, &status, 0) < 0) {
        if (errno != EINTR)
            return 127;
    }
    return endAs(status);
}
