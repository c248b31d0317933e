#include "toolswap.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

Result<> swapTool(const QString &fresh, const QString &target)
{
    const QByteArray from = QFile::encodeName(fresh);
    const QByteArray to = QFile::encodeName(target);
    const QFileInfo existing(target);
    // One step either way: an exchange where a tool is in place, a rename that refuses to replace
    // where none is, so that a tool that appeared meanwhile is never lost.
    const unsigned int flags = existing.exists() || existing.isSymLink() ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), flags) == 0)
        return Result<>();
    return failure(QStringLiteral("%1 could not be put in place of %2: %3.")
                                 .arg(QDir::toNativeSeparators(fresh), QDir::toNativeSeparators(target),
                                      qt_error_string(errno)));
}
