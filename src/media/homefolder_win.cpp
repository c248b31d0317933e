#include "homefolder.h"

#include <QDir>

std::optional<QString> homeFolder()
{
    // The profile folder, as Windows names it to Qt.
    const QString profile = QDir::homePath();
    if (profile.isEmpty() || QDir::isRelativePath(profile))
        return std::nullopt;
    return QDir::cleanPath(profile);
}

Result<QString> withHomeFolder(const QString &typed)
{
    return Result<QString>(typed);
}
