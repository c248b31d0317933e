#include "win32path.h"

#include <QDir>
#include <QFileInfo>

std::wstring win32Path(const QString &path)
{
    if (path.startsWith(QStringLiteral("\\\\?\\")))
        return path.toStdWString();
    // "\\?\" takes the path as it stands: "." and ".." steps and "/" are not read there.
    const QString native = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (native.startsWith(QStringLiteral("\\\\")))
        return (QStringLiteral("\\\\?\\UNC\\") + native.mid(2)).toStdWString();
    if (native.size() >= 2 && native.at(1) == u':')
        return (QStringLiteral("\\\\?\\") + native).toStdWString();
    return native.toStdWString();
}
