#include "folderremoval.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool isLink(const QFileInfo &info)
{
    return info.isSymLink() || info.isJunction();
}

} // namespace

bool removeFolderContents(const QString &folder, const QString &keep)
{
    const QFileInfo info(folder);
    if (isLink(info) || !info.isDir())
        return false;
    QDir dir(folder);
    bool complete = true;
    const auto entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (!keep.isEmpty() && entry.fileName() == keep)
            continue;
        if (entry.isDir() && !isLink(entry))
            complete = removeFolderContents(entry.filePath()) && dir.rmdir(entry.fileName()) && complete;
        else if (entry.isDir())
            // RemoveDirectory takes away a link to a folder, never what it leads to.
            complete = dir.rmdir(entry.fileName()) && complete;
        else
            complete = dir.remove(entry.fileName()) && complete;
    }
    return complete;
}

bool removeEmptyFolder(const QString &folder)
{
    const QFileInfo info(folder);
    return !isLink(info) && info.isDir() && QDir().rmdir(folder);
}
