#pragma once

#include <QString>

// Moving a file within one file system by a rename that never replaces what is already at the
// target: not a file, not a folder, not a link (even one that points nowhere). QFile::rename is
// not enough: where its rename is refused it copies, and the copy writes through a link.
enum class RenameOutcome { Moved, TargetTaken, Failed };

// On Failed, error holds the system's reason.
RenameOutcome renameWithoutReplacing(const QString &from, const QString &to, QString *error);

#ifndef Q_OS_WIN
// The same for file systems that cannot refuse a replacing rename in one step: the target name is
// first taken by an exclusive create (which a link at that name also refuses), then the file is
// renamed over that placeholder. renameWithoutReplacing falls back on it by itself.
RenameOutcome renameOverPlaceholder(const QString &from, const QString &to, QString *error);
#endif
