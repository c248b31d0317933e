#pragma once

#include <QString>

#include "result.h"

// Moving a file within one file system by a rename that never replaces what is already at the
// target: not a file, not a folder, not a link (even one that points nowhere). QFile::rename is
// not enough: where its rename is refused it copies, and the copy writes through a link.
//
// A taken target is an outcome, for the caller to try another name; a failure's reason is the
// system's text, to follow a colon in the caller's sentence.
enum class Renamed { Moved, TargetTaken };

Result<Renamed> renameWithoutReplacing(const QString &from, const QString &to);

#ifndef Q_OS_WIN
// The same for file systems that cannot refuse a replacing rename in one step: the target name is
// first taken by an exclusive create (which a link at that name also refuses), then the file is
// renamed over that placeholder. renameWithoutReplacing falls back on it by itself.
Result<Renamed> renameOverPlaceholder(const QString &from, const QString &to);
#endif
