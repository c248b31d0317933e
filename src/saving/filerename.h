#pragma once

#include <QString>

#include "result.h"

// Moving a file within one file system by a rename that never replaces what is already at the
// target: not a file, not a folder, not a link (even one that points nowhere). QFile::rename is
// not enough: where its rename is refused it copies, and the copy writes through a link.
//
// A taken target is an outcome, for the caller to try another name; so is a name the file system
// refuses to hold (FAT and exFAT refuse some characters, FUSE file systems and old FAT refuse
// more, others have shorter names), for the caller to try a plainer one. A failure's reason is
// the system's text, to follow a colon in the caller's sentence.
enum class Renamed { Moved, TargetTaken, NameRefused };

Result<Renamed> renameWithoutReplacing(const QString &from, const QString &to);

#ifndef Q_OS_WIN
// The steps renameWithoutReplacing falls back on, one after the other, on file systems that
// cannot refuse a replacing rename in one step (FUSE ones among them):
// a second name for the file (a hard link, which never replaces anything), then the old one goes;
Result<Renamed> linkAndUnlink(const QString &from, const QString &to);
// where there are no hard links, the target name is first taken by an exclusive create (which a
// link at that name also refuses), then the file is renamed over that placeholder.
Result<Renamed> renameOverPlaceholder(const QString &from, const QString &to);
#endif
