#include "moduleloader.h"

#include "shownpath.h"

QString moduleMismatchText(const QString &file, const ModuleDigest &found, const ModuleDigest &expected)
{
    if (found.size != expected.size)
        return QStringLiteral("%1 is %2 bytes long, not the %3 it was built with.")
            .arg(shownPath(file))
            .arg(found.size)
            .arg(expected.size);
    return QStringLiteral("%1 is not the file it was built as: its contents have changed.").arg(shownPath(file));
}
