/*
 * Makes a request's staging folder and takes it apart again, together with the user-facing
 * sentences that explain a failure. create() first makes any missing folders on the way to the
 * save folder and records them in m_createdFolders. It then asks the platform's makeAndOpen() for
 * a folder under fresh names until one is held in m_handles, and finally takes the owner lock
 * inside it. A non-empty m_handles marks a staging folder that exists, and remove() and the
 * destructor go by that. removeCreatedFolders() undoes the save folder's parents, deepest first.
 */
#include "stagingfolder.h"

#include <filesystem>
#include <system_error>

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>

#include "shownpath.h"
#include "stagingfolder_p.h"
#include "systemerror.h"

namespace Staging {

QString randomName()
{
    // The hex text is padded to a fixed width, so every name has the same length: 0xabc becomes
    // prefix + "0000000000000abc".
    const quint64 value = QRandomGenerator::system()->generate64();
    return prefix + QString::number(value, 16).rightJustified(16, u'0');
}

std::unique_ptr<QLockFile> ownerLock(const QString &folder)
{
    // The lock file lives inside the folder it marks, so it is removed along with that folder.
    auto lock = std::make_unique<QLockFile>(folder + u'/' + lockFileName);
    // A download may run for hours: only a dead owner makes a lock stale, never its age.
    lock->setStaleLockTime(0);
    return lock;
}

QString reasonText(const std::error_code &error)
{
    // Generic codes are errno values and go to systemErrorText; other codes are matched against
    // errc by their meaning.
    if (error.category() == std::generic_category())
        return systemErrorText(error.value());
    // The platform's own codes (Windows'), by what they mean.
    if (error == std::errc::no_space_on_device)
        return QStringLiteral("the disk is full");
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
        return QStringLiteral("permission denied");
    if (error == std::errc::read_only_file_system)
        return QStringLiteral("the disk is read-only");
    // An unknown code with an empty message, such as 1234, becomes "error 1234".
    const QString message = QString::fromLocal8Bit(error.message()).trimmed();
    return message.isEmpty() ? QStringLiteral("error %1").arg(error.value()) : message;
}

QString cannotMakeText(const QString &folder, const std::error_code &error)
{
    return QStringLiteral("Clipwarden could not make a folder in %1: %2.")
        .arg(shownPath(folder), reasonText(error));
}

} // namespace Staging

StagingFolder::StagingFolder() = default;

StagingFolder::~StagingFolder()
{
    remove();
}

Result<std::unique_ptr<StagingFolder>> StagingFolder::create(const QString &saveFolder, const NameSource &names)
{
    using Created = Result<std::unique_ptr<StagingFolder>>;
    std::unique_ptr<StagingFolder> staging(new StagingFolder);
    staging->m_saveFolder = QDir::cleanPath(saveFolder);
    if (const Result<> made = staging->makeSaveFolder(); !made)
        return failure(made.error());
    // A name that is taken, by chance or planted by someone who read it, is simply passed over.
    for (int attempt = 0; attempt < 16 && !staging->m_handles; ++attempt) {
        staging->m_name = names ? names() : Staging::randomName();
        // A hard failure ends the search. NameTaken leaves m_handles empty, so the loop goes on to
        // the next name, for at most 16 names in all.
        if (const Result<Made> made = staging->makeAndOpen(); !made) {
            staging->removeCreatedFolders();
            return failure(made.error());
        }
    }
    if (!staging->m_handles) {
        staging->removeCreatedFolders();
        return failure(
            QStringLiteral("Clipwarden could not make a folder of its own in %1: every name it tried was taken.")
                .arg(shownPath(staging->m_saveFolder)));
    }
    auto lock = Staging::ownerLock(staging->path());
    // A timeout of 0 returns at once instead of waiting for a lock that someone else holds.
    if (!lock->tryLock(0)) {
        const QString reason = lock->error() == QLockFile::PermissionError
            ? QStringLiteral("Clipwarden may not write into %1: permission denied.")
                  .arg(shownPath(staging->m_saveFolder))
            : QStringLiteral("Clipwarden could not write into %1; check that its disk is not full.")
                  .arg(shownPath(staging->m_saveFolder));
        // The staging folder goes first: the created parents are removed only while they are
        // empty.
        staging->remove();
        staging->removeCreatedFolders();
        return failure(reason);
    }
    staging->m_lock = std::move(lock);
    return Created(std::move(staging));
}

Result<> StagingFolder::makeSaveFolder()
{
    // Which of the folders on the way are missing, outermost first.
    QStringList missing;
    // Walks upward until it reaches a folder that exists or the root, where the parent equals the
    // folder. For /a/b/c where only /a exists, missing becomes [/a/b, /a/b/c].
    for (QString folder = m_saveFolder;;) {
        const QFileInfo info(folder);
        if (info.exists()) {
            if (info.isDir())
                break;
            return failure(QStringLiteral("%1 is a file, not a folder; choose a folder to save into.")
                                         .arg(shownPath(folder)));
        }
        missing.prepend(folder);
        const QString parent = info.path();
        if (parent == folder)
            break;
        folder = parent;
    }
    for (const QString &folder : std::as_const(missing)) {
        std::error_code error;
        if (std::filesystem::create_directory(QFileInfo(folder).filesystemFilePath(), error)) {
            m_createdFolders += folder;
            continue;
        }
        // create_directory reports false without an error when the path already exists. If what is
        // there is not a folder, not_a_directory stands in as the reason.
        if (!error && QFileInfo(folder).isDir())
            continue; // made by someone else meanwhile
        removeCreatedFolders();
        // Names the parent folder, the one in which the folder could not be made.
        return failure(Staging::cannotMakeText(QFileInfo(folder).path(),
                                               error ? error : std::make_error_code(std::errc::not_a_directory)));
    }
    return Result<>();
}

void StagingFolder::remove()
{
    // Nothing is held before create() succeeds or after a first remove(), so a repeated call does
    // nothing.
    if (!m_handles)
        return;
    // The lock goes last, so that the folder looks owned until it is empty.
    removeContentsButLock();
    m_lock.reset();
    removeEmptyFolder();
    m_handles.reset();
}

void StagingFolder::removeCreatedFolders()
{
    // rmdir refuses a folder that holds anything, and a link in a folder's place.
    for (auto folder = m_createdFolders.crbegin(); folder != m_createdFolders.crend(); ++folder)
        if (!QDir().rmdir(*folder))
            break;
    // Cleared even after an early stop, since a parent cannot be empty while its child remains.
    m_createdFolders.clear();
}
