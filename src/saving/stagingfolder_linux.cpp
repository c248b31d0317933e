#include "stagingfolder.h"

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include "fileplacement.h"
#include "shownpath.h"
#include "stagingfolder_p.h"

// Everything here works relative to open folders: a name in the save folder can be swapped for a
// link at any moment by anyone who may write there, an open folder cannot.

namespace {

// yt-dlp makes no deeper tree than this; anything deeper is not ours to chase.
constexpr int maxDepth = 16;

class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(Descriptor &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// A path through this process's open descriptor: it leads to the open folder itself, wherever
// that folder has been moved and whatever now stands at its old name.
QString descriptorPath(qint64 pid, int fd)
{
    return QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd);
}

QString ownPath(int fd)
{
    return QStringLiteral("/proc/self/fd/%1").arg(fd);
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// fd's folder is still what stands at name in parent.
bool isStillAt(int parent, const QByteArray &name, int fd)
{
    struct stat atName {};
    struct stat held {};
    return ::fstatat(parent, name.constData(), &atName, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &held) == 0
        && S_ISDIR(atName.st_mode) && sameFile(atName, held);
}

std::vector<std::string> entriesOf(int folder)
{
    std::vector<std::string> names;
    const int copy = ::dup(folder);
    if (copy < 0)
        return names;
    DIR *dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return names;
    }
    ::rewinddir(dir); // the copy shares its position with folder
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Removes everything inside folder but keep; links are removed, never followed.
void removeAllIn(int folder, const std::string &keep, int depth)
{
    for (const std::string &name : entriesOf(folder)) {
        if (name == keep)
            continue;
        if (::unlinkat(folder, name.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM))
            continue;
        const Descriptor inner(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!inner.isValid() || depth >= maxDepth)
            continue;
        removeAllIn(inner.get(), {}, depth + 1);
        ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
    }
}

// A staging folder that the running user made: another user's folder is never ours to judge.
Descriptor openOwnFolder(int parent, const QByteArray &name)
{
    Descriptor folder(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!folder.isValid() || ::fstat(folder.get(), &info) != 0 || info.st_uid != ::geteuid())
        return Descriptor();
    return folder;
}

} // namespace

struct StagingFolder::Handles
{
    Descriptor save;
    Descriptor staging;
};

void StagingFolder::HandlesDeleter::operator()(Handles *handles) const
{
    delete handles;
}

Result<StagingFolder::Made> StagingFolder::makeAndOpen()
{
    std::unique_ptr<Handles, HandlesDeleter> handles(new Handles);
    // The user's own path to the save folder is followed once; from here on it is held open.
    handles->save = Descriptor(::open(QFile::encodeName(m_saveFolder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!handles->save.isValid())
        return failure(Staging::cannotMakeText(m_saveFolder, std::error_code(errno, std::generic_category())));
    const QByteArray name = QFile::encodeName(m_name);
    if (::mkdirat(handles->save.get(), name.constData(), 0700) != 0) {
        if (errno == EEXIST)
            return Result<Made>(Made::NameTaken);
        return failure(Staging::cannotMakeText(m_saveFolder, std::error_code(errno, std::generic_category())));
    }
    // Between the two calls someone may have renamed the new folder away and put a link or a
    // folder of their own at its name; neither is opened as ours.
    handles->staging = openOwnFolder(handles->save.get(), name);
    if (!handles->staging.isValid())
        return Result<Made>(Made::NameTaken);
    // yt-dlp and FFmpeg reach the folder through this process's descriptor; that needs /proc.
    struct stat throughProc {};
    struct stat held {};
    if (::stat(QFile::encodeName(ownPath(handles->staging.get())).constData(), &throughProc) != 0
        || ::fstat(handles->staging.get(), &held) != 0 || !sameFile(throughProc, held)) {
        ::unlinkat(handles->save.get(), name.constData(), AT_REMOVEDIR);
        return failure(QStringLiteral("Clipwarden cannot write safely into %1: /proc is not mounted.")
                                         .arg(shownPath(m_saveFolder)));
    }
    m_handles = std::move(handles);
    return Result<Made>(Made::Opened);
}

QString StagingFolder::path() const
{
    if (!m_handles)
        return {};
    return descriptorPath(::getpid(), m_handles->staging.get());
}

QString StagingFolder::entryName(const QString &file) const
{
    if (!m_handles || file.isEmpty())
        return {};
    const QFileInfo info(file);
    const QString name = info.fileName();
    if (name.isEmpty() || name == Staging::lockFileName)
        return {};
    struct stat folder {};
    struct stat held {};
    struct stat entry {};
    if (::stat(QFile::encodeName(info.path()).constData(), &folder) != 0 || ::fstat(m_handles->staging.get(), &held) != 0
        || !sameFile(folder, held))
        return {};
    if (::fstatat(m_handles->staging.get(), QFile::encodeName(name).constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0
        || !S_ISREG(entry.st_mode))
        return {};
    return name;
}

Result<FilePlacement::Placed> StagingFolder::moveOut(const QString &name, const QString &stem,
                                                    const QString &extension) const
{
    using Moved = Result<FilePlacement::Placed>;
    if (!m_handles)
        return failure(QStringLiteral("the folder it was downloaded into was removed"));
    Moved moved = FilePlacement::moveWithoutReplacing(ownPath(m_handles->staging.get()) + u'/' + name,
                                                      ownPath(m_handles->save.get()), stem, extension,
                                                      FilePlacement::longestNameIn(m_saveFolder));
    if (!moved)
        return moved;
    moved.value().path = m_saveFolder + u'/' + QFileInfo(moved.value().path).fileName();
    return moved;
}

void StagingFolder::removeContentsButLock()
{
    removeAllIn(m_handles->staging.get(), QFile::encodeName(Staging::lockFileName).toStdString(), 0);
}

void StagingFolder::removeEmptyFolder()
{
    const QByteArray name = QFile::encodeName(m_name);
    // Only where the name still leads to the folder made here: if it was renamed away, what
    // stands at the name now is someone else's, and the emptied folder stays where it went.
    removeAllIn(m_handles->staging.get(), {}, 0);
    if (isStillAt(m_handles->save.get(), name, m_handles->staging.get()))
        ::unlinkat(m_handles->save.get(), name.constData(), AT_REMOVEDIR);
}

void StagingFolder::removeLeftovers(const QString &saveFolder)
{
    const Descriptor save(::open(QFile::encodeName(saveFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!save.isValid())
        return;
    const std::string prefix = QFile::encodeName(Staging::prefix).toStdString();
    const std::string lockName = QFile::encodeName(Staging::lockFileName).toStdString();
    for (const std::string &entry : entriesOf(save.get())) {
        if (entry.rfind(prefix, 0) != 0)
            continue;
        const QByteArray name = QByteArray::fromStdString(entry);
        const Descriptor folder = openOwnFolder(save.get(), name);
        struct stat lockInfo {};
        if (!folder.isValid() || ::fstatat(folder.get(), lockName.c_str(), &lockInfo, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(lockInfo.st_mode))
            continue;
        // Taking the lock succeeds only where its owner is gone.
        const auto lock = Staging::ownerLock(ownPath(folder.get()));
        if (!lock->tryLock(0))
            continue;
        removeAllIn(folder.get(), lockName, 0);
        lock->unlock();
        removeAllIn(folder.get(), {}, 0);
        if (isStillAt(save.get(), name, folder.get()))
            ::unlinkat(save.get(), name.constData(), AT_REMOVEDIR);
    }
}
