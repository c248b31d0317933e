#pragma once

#include <QString>
#include <QStringList>

#include "result.h"

class QByteArray;
class QProcess;

// A child such as yt-dlp starts children of its own (FFmpeg). These calls let its owner end
// the whole tree, not just the first process.
//
// The tree is fixed before the child runs its first instruction: on Linux the child leads a
// process group of its own, which its children join; on Windows it is created suspended, put
// into a job object that ends everything in it once closed, and only then let run. So even a
// grandchild started at once belongs to the tree.
//
// The tree also ends when its owner dies without ending it (SIGKILL, a crash). On Windows the
// system closes the owner's job object. On Linux the child the process runs is a small guard
// (clipwarden-guard, in _internal/ beside the executable) that runs the program in the group and
// kills the group once its own parent dies; its exit status, and a death by a signal, are the
// program's.

// Must be called once, before the process is started with startProcessTree().
void prepareProcessTree(QProcess &process);

// Starts program with arguments, read-only, in the prepared process. Fails, with the reason, where
// it could not even try (the guard is missing, say), and the process then emits nothing;
// otherwise the process reports as QProcess does.
Result<> startProcessTree(QProcess &process, const QString &program, const QStringList &arguments);

// For a process that finished, with all it wrote to standard error: why the program could not
// be started, worded as QProcess words it ("execvp: No such file or directory"), where that is
// how it finished; an empty text otherwise, where the outcome is the program's own.
QString processTreeStartFailure(const QProcess &process, const QByteArray &stderrBytes);

// Ends the child and everything it started, at once. The caller still reaps the child. Returns
// false where some of them may still be running because they could not be ended (which the
// caller should tell the user).
bool killProcessTree(QProcess &process);
