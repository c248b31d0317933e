#include "stagingfolder.h"

#include <QDir>
#include <QDirIterator>
#include <QLockFile>
#include <QRandomGenerator>

namespace {

const QString prefix = QStringLiteral(".clipwarden-");
const QString lockFileName = QStringLiteral("owner.lock");

QString randomName()
{
    const quint64 value = QRandomGenerator::system()->generate64();
    return prefix + QString::number(value, 16).rightJustified(16, u'0');
}

std::unique_ptr<QLockFile> lockFileIn(const QString &folder)
{
    auto lock = std::make_unique<QLockFile>(QDir(folder).filePath(lockFileName));
    // A download may run for hours: only a dead owner makes a lock stale, never its age.
    lock->setStaleLockTime(0);
    return lock;
}

void removeContentsBut(const QString &folder, const QString &keep)
{
    QDir dir(folder);
    const auto entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName() == keep)
            continue;
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            dir.remove(entry.fileName());
    }
}

} // namespace

StagingFolder::StagingFolder(const QString &saveFolder)
{
    const QDir folder(saveFolder);
    do
        m_path = folder.filePath(randomName());
    while (QFileInfo::exists(m_path));
}

StagingFolder::~StagingFolder()
{
    remove();
}

bool StagingFolder::lock()
{
    if (m_lock)
        return true;
    if (!QDir().mkpath(m_path))
        return false;
    auto lock = lockFileIn(m_path);
    if (!lock->tryLock(0))
        return false;
    m_lock = std::move(lock);
    return true;
}

void StagingFolder::remove()
{
    // The lock goes last, so that the folder looks owned until it is empty.
    if (m_lock) {
        removeContentsBut(m_path, lockFileName);
        m_lock.reset();
    }
    QDir(m_path).removeRecursively();
}

void StagingFolder::removeLeftovers(const QString &saveFolder)
{
    QDirIterator entries(saveFolder, {prefix + u'*'}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QString folder = entries.next();
        if (entries.fileInfo().isSymLink() || !QFileInfo::exists(QDir(folder).filePath(lockFileName)))
            continue;
        // Taking the lock succeeds only where its owner is gone.
        const auto lock = lockFileIn(folder);
        if (!lock->tryLock(0))
            continue;
        removeContentsBut(folder, lockFileName);
        lock->unlock();
        QDir().rmdir(folder);
    }
}
