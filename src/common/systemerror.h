#pragma once

#include <QString>

class QFileDevice;

// The cause of a failed system call in words a user can act on, to follow a colon in a sentence
// such as "… could not be written: the disk is full.": a short plain phrase for the common causes
// (ENOSPC "the disk is full", EDQUOT, EROFS, EACCES, …), the system's own text (strerror) for the
// others. Never empty.
QString systemErrorText(int errnoValue);

// Why the open, write or flush of file that just failed did so. savedErrno is errno as the call
// left it (set errno to 0 before the call): where it names a cause, that is taken, since Qt's
// text is often "Unknown error" after a short write; otherwise Qt's text. Never empty.
QString fileFailureText(const QFileDevice &file, int savedErrno);
