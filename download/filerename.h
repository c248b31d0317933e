#pragma once

#include <QString>

// Moving a file within one file system by a rename that never replaces what is already at the
// target: not a file, not a folder, not a link (even one that points nowhere). QFile::rename is
// not enough: where its rename is refused it copies, and the copy writes through a link.
enum class RenameOutcome { Moved, TargetTaken, Failed };

// On Failed, error holds the system's reason.
RenameOutcome renameWithoutReplacing(const QString &from, const QString &to, QString *error);
