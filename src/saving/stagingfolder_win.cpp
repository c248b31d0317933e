#include "stagingfolder.h"

#include <windows.h>
#include <sddl.h>

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include "fileplacement.h"
#include "stagingfolder_p.h"

// A folder held open without FILE_SHARE_DELETE cannot be renamed or removed by anyone else, so
// while it is held its path leads to it; what is inside is removed without following a junction
// or a link.

namespace {

constexpr int maxDepth = 16;

const wchar_t *native(const QString &path)
{
    return reinterpret_cast<const wchar_t *>(path.utf16());
}

class FolderHandle
{
public:
    FolderHandle() = default;
    explicit FolderHandle(const QString &path) { open(path); }
    ~FolderHandle() { close(); }
    FolderHandle(const FolderHandle &) = delete;
    FolderHandle &operator=(const FolderHandle &) = delete;

    // Without FILE_SHARE_DELETE: while this is open, nobody can rename or remove the folder.
    bool open(const QString &path)
    {
        close();
        const QString nativePath = QDir::toNativeSeparators(path);
        m_handle = ::CreateFileW(native(nativePath), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        BY_HANDLE_FILE_INFORMATION info{};
        if (m_handle != INVALID_HANDLE_VALUE
            && (!::GetFileInformationByHandle(m_handle, &info)
                || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)))
            close();
        return isValid();
    }

    bool isValid() const { return m_handle != INVALID_HANDLE_VALUE; }
    void close()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

// Removes everything inside folder but keep; a junction or link is removed, never entered.
void removeAllIn(const QString &folder, const QString &keep, int depth)
{
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (name == keep)
            continue;
        const QString path = QDir::toNativeSeparators(folder + u'/' + name);
        const DWORD attributes = ::GetFileAttributesW(native(path));
        if (attributes == INVALID_FILE_ATTRIBUTES)
            continue;
        if (attributes & FILE_ATTRIBUTE_READONLY)
            ::SetFileAttributesW(native(path), attributes & ~FILE_ATTRIBUTE_READONLY);
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            ::DeleteFileW(native(path));
            continue;
        }
        if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && depth < maxDepth)
            removeAllIn(folder + u'/' + name, {}, depth + 1);
        ::RemoveDirectoryW(native(path));
    }
}

bool isPlainFolder(const QString &path)
{
    const DWORD attributes = ::GetFileAttributesW(native(QDir::toNativeSeparators(path)));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
        && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

} // namespace

struct StagingFolder::Handles
{
    QString path;
    FolderHandle staging;
};

void StagingFolder::HandlesDeleter::operator()(Handles *handles) const
{
    delete handles;
}

Result<StagingFolder::Made> StagingFolder::makeAndOpen()
{
    std::unique_ptr<Handles, HandlesDeleter> handles(new Handles);
    handles->path = m_saveFolder + u'/' + m_name;
    // Only its owner may enter it: nobody else can put anything inside.
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;OW)", SDDL_REVISION_1,
                                                               &descriptor, nullptr))
        security.lpSecurityDescriptor = descriptor;
    const bool made = ::CreateDirectoryW(native(QDir::toNativeSeparators(handles->path)), &security);
    const DWORD code = made ? 0 : ::GetLastError();
    if (descriptor)
        ::LocalFree(descriptor);
    if (!made) {
        if (code == ERROR_ALREADY_EXISTS)
            return Result<Made>(Made::NameTaken);
        return Result<Made>::failure(Staging::cannotMakeText(m_saveFolder, std::error_code(int(code), std::system_category())));
    }
    // Someone put something else at the name before it could be held.
    if (!handles->staging.open(handles->path))
        return Result<Made>(Made::NameTaken);
    m_handles = std::move(handles);
    return Result<Made>(Made::Opened);
}

QString StagingFolder::path() const
{
    return m_handles ? m_handles->path : QString();
}

QString StagingFolder::entryName(const QString &file) const
{
    if (!m_handles || file.isEmpty())
        return {};
    const QFileInfo info(file);
    const QString name = info.fileName();
    if (name.isEmpty() || name.compare(Staging::lockFileName, Qt::CaseInsensitive) == 0
        || QDir::cleanPath(info.absolutePath()).compare(QDir::cleanPath(m_handles->path), Qt::CaseInsensitive) != 0)
        return {};
    const DWORD attributes = ::GetFileAttributesW(native(QDir::toNativeSeparators(file)));
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return {};
    return name;
}

Result<QString> StagingFolder::moveOut(const QString &name, const QString &stem, const QString &extension) const
{
    if (!m_handles)
        return Result<QString>::failure(QStringLiteral("the folder it was downloaded into was removed"));
    return FilePlacement::moveWithoutReplacing(m_handles->path + u'/' + name, m_saveFolder, stem, extension);
}

void StagingFolder::removeContentsButLock()
{
    removeAllIn(m_handles->path, Staging::lockFileName, 0);
}

void StagingFolder::removeEmptyFolder()
{
    removeAllIn(m_handles->path, {}, 0);
    m_handles->staging.close();
    // RemoveDirectory refuses a folder that holds anything, and removes a junction, never its target.
    ::RemoveDirectoryW(native(QDir::toNativeSeparators(m_handles->path)));
}

void StagingFolder::removeLeftovers(const QString &saveFolder)
{
    const QStringList names = QDir(saveFolder).entryList({Staging::prefix + u'*'}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QString path = saveFolder + u'/' + name;
        if (!isPlainFolder(path))
            continue;
        FolderHandle held(path);
        if (!held.isValid() || !QFileInfo(path + u'/' + Staging::lockFileName).isFile())
            continue;
        // Taking the lock succeeds only where its owner is gone.
        const auto lock = Staging::ownerLock(path);
        if (!lock->tryLock(0))
            continue;
        removeAllIn(path, Staging::lockFileName, 0);
        lock->unlock();
        removeAllIn(path, {}, 0);
        held.close();
        ::RemoveDirectoryW(native(QDir::toNativeSeparators(path)));
    }
}
