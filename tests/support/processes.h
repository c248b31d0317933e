#pragma once

#include <QFileInfo>
#include <QString>
#include <QStringList>

// The command lines of the running processes (zombies excluded) whose arguments contain the
// given text (on Windows either path separator matching either): a test names its own temporary
// folder to find the children it started.
QStringList processesMentioning(const QString &text);

// Whether the process runs: one that is gone, or has ended and is waiting to be reaped, does not.
bool processRuns(qint64 pid);

// The files of the executable and the libraries loaded into the process: on Linux what
// /proc/<pid>/maps names, on Windows its modules. Empty where the process cannot be read.
QStringList loadedFiles(qint64 pid);

// What the command lines of yt-dlp and FFmpeg hold of a request's staging folder in saveFolder,
// for a request of the program ownerPid: on Linux they reach it through the owner's open folder
// (/proc/<owner>/fd/...), elsewhere through its path.
QString stagingMention(qint64 ownerPid, const QString &saveFolder);

// Of the lines processesMentioning() gives, those of the processes that run the program of this
// name (without the executable's suffix): "ffmpeg" finds FFmpeg, not the yt-dlp whose arguments
// name FFmpeg's folder.
inline QStringList processesRunning(const QStringList &lines, const QString &name)
{
    QStringList found;
    for (const QString &line : lines) {
        QString program = line.section(u' ', 1);
        if (program.startsWith(u'"'))
            program = program.mid(1).section(u'"', 0, 0);
        else
            program = program.section(u' ', 0, 0);
        if (QFileInfo(program).completeBaseName() == name)
            found += line;
    }
    return found;
}

// The processes that stand between a ChildProcess and its program: on Linux the guard (see
// processtree.h), on Windows none.
#ifdef Q_OS_WIN
constexpr int guardsPerChild = 0;
#else
constexpr int guardsPerChild = 1;
#endif
