#pragma once

#include <QtGlobal>

class QProcess;

// Whether the job object of the process's tree (see prepareProcessTree()) holds the process with
// the given id: false where there is no such job, or it could not be asked.
bool processTreeHolds(QProcess &process, qint64 pid);

// Ends a process and its descendants as the system's process list links them, parent by
// parent: what killProcessTree() falls back on where the child could not join a job object. It
// misses a descendant whose parent has ended before it is called. Returns false where one of
// them could not be ended.
bool killProcessTreeByParentLinks(qint64 pid);
