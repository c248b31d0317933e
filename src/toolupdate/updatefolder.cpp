#include "updatefolder.h"

#include <cerrno>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>

#include "folderremoval.h"
#include "systemerror.h"

namespace {

const QString prefix = QStringLiteral(".clipwarden-fetch-");
const QString lockFileName = QStringLiteral("owner.lock");

std::unique_ptr<QLockFile> lockFileIn(const QString &folder)
{
    auto lock = std::make_unique<QLockFile>(QDir(folder).filePath(lockFileName));
    // A fetch may wait long on a slow network: only a dead owner makes its lock stale, never age.
    lock->setStaleLockTime(0);
    return lock;
}

bool isLink(const QFileInfo &info)
{
    return info.isSymLink() || info.isJunction();
}

} // namespace

UpdateFolder::UpdateFolder(const QString &toolFolder)
{
    QTemporaryDir made(QDir(toolFolder).filePath(prefix + QStringLiteral("XXXXXX")));
    if (!made.isValid()) {
        m_error = made.errorString();
        return;
    }
    made.setAutoRemove(false);
    m_path = made.path();
    auto lock = lockFileIn(m_path);
    errno = 0;
    if (!lock->tryLock(0)) {
        m_error = QStringLiteral("its lock file could not be made: %1").arg(systemErrorText(errno));
        removeFolderContents(m_path);
        removeEmptyFolder(m_path);
        return;
    }
    m_lock = std::move(lock);
}

UpdateFolder::~UpdateFolder()
{
    if (!m_lock)
        return;
    // The lock goes last, so that the folder looks owned until it is empty.
    removeFolderContents(m_path, lockFileName);
    m_lock.reset();
    removeEmptyFolder(m_path);
}

void UpdateFolder::removeLeftovers(const QString &toolFolder)
{
    QDirIterator entries(toolFolder, {prefix + u'*'}, QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QString folder = entries.next();
        const QFileInfo lockInfo(QDir(folder).filePath(lockFileName));
        if (isLink(entries.fileInfo()) || !lockInfo.isFile() || isLink(lockInfo))
            continue;
        // Taking the lock succeeds only where its owner is gone.
        const auto lock = lockFileIn(folder);
        if (!lock->tryLock(0))
            continue;
        removeFolderContents(folder, lockFileName);
        lock->unlock();
        removeEmptyFolder(folder);
    }
}
