#include "folderremoval.h"

#include <cerrno>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

namespace {

// Everything is reached through the handle of the folder that holds it, so that a folder swapped
// for a link meanwhile is never entered: O_NOFOLLOW refuses to open it.
bool removeInside(int folderFd, const char *keep)
{
    const int listFd = dup(folderFd);
    if (listFd < 0)
        return false;
    DIR *listing = fdopendir(listFd);
    if (!listing) {
        close(listFd);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent *entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && (!keep || name != keep))
            names.push_back(name);
    }
    closedir(listing);

    bool complete = true;
    for (const std::string &name : names) {
        struct stat status;
        if (fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            complete = complete && errno == ENOENT;
            continue;
        }
        if (!S_ISDIR(status.st_mode)) {
            complete = (unlinkat(folderFd, name.c_str(), 0) == 0 || errno == ENOENT) && complete;
            continue;
        }
        const int childFd = openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (childFd < 0) {
            complete = false;
            continue;
        }
        complete = removeInside(childFd, nullptr) && complete;
        close(childFd);
        complete = unlinkat(folderFd, name.c_str(), AT_REMOVEDIR) == 0 && complete;
    }
    return complete;
}

} // namespace

bool removeFolderContents(const QString &folder, const QString &keep)
{
    const int folderFd = open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0)
        return false;
    const QByteArray kept = QFile::encodeName(keep);
    const bool complete = removeInside(folderFd, keep.isEmpty() ? nullptr : kept.constData());
    close(folderFd);
    return complete;
}

bool removeEmptyFolder(const QString &folder)
{
    // rmdir() never follows a link: given one, it fails.
    return rmdir(QFile::encodeName(folder).constData()) == 0;
}
