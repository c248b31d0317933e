#pragma once

#include <QString>

// Removal of Clipwarden's own private folders that never follows a symbolic link: a link found
// inside is removed itself and what it leads to stays untouched, and a folder that is itself a link
// (or a junction on Windows) is not entered. Both return false where something stayed.

// Removes everything inside folder but the entry directly in it named keep (none where empty).
bool removeFolderContents(const QString &folder, const QString &keep = QString());

// Removes folder where it is an empty folder, not a link.
bool removeEmptyFolder(const QString &folder);

#ifdef Q_OS_WIN
// Clears the read-only mark, which keeps DeleteFile and RemoveDirectory from removing an entry, on
// the entry at path itself: SetFileAttributes would reach through a link to what it leads to.
void clearReadOnlyMark(const QString &path);
#endif
