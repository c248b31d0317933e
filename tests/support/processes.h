#pragma once

#include <QString>
#include <QStringList>

// The command lines of the running processes (zombies excluded) whose arguments contain the
// given text: a test names its own temporary folder to find the children it started.
QStringList processesMentioning(const QString &text);

// Whether the process runs: one that is gone, or has ended and is waiting to be reaped, does not.
bool processRuns(qint64 pid);

// What the command lines of yt-dlp and FFmpeg hold of a request's staging folder in saveFolder,
// for a request of the program ownerPid: on Linux they reach it through the owner's open folder
// (/proc/<owner>/fd/...), elsewhere through its path.
QString stagingMention(qint64 ownerPid, const QString &saveFolder);
