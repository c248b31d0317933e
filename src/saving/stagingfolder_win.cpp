#include "stagingfolder.h"

#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "fileplacement.h"
#include "folderremoval.h"
#include "shownpath.h"
#include "stagingfolder_p.h"
#include "win32path.h"

// A folder held open without FILE_SHARE_DELETE cannot be renamed or removed by anyone else, so
// while it is held its path leads to it. Its access list admits its owner only, so nobody else
// can put anything inside; what is inside is removed without following a junction or a link.

namespace {

// yt-dlp makes no deeper tree than this; anything deeper is not ours to chase.
constexpr int maxDepth = 16;

class Handle
{
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE)
        : m_handle(handle)
    {
    }
    ~Handle() { close(); }
    Handle(Handle &&other) noexcept
        : m_handle(std::exchange(other.m_handle, INVALID_HANDLE_VALUE))
    {
    }
    Handle &operator=(Handle &&other) noexcept
    {
        std::swap(m_handle, other.m_handle);
        return *this;
    }

    HANDLE get() const { return m_handle; }
    bool isValid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    void close()
    {
        if (isValid())
            ::CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_handle;
};

// The running user's SID: the owner of every staging folder, and the only one let in.
std::vector<char> userSid()
{
    HANDLE rawToken = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &rawToken))
        return {};
    const Handle token(rawToken);
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<char> buffer(size);
    if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return {};
    const PSID sid = reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid;
    std::vector<char> copy(::GetLengthSid(sid));
    if (!::CopySid(DWORD(copy.size()), copy.data(), sid))
        return {};
    return copy;
}

// Owned by the user and open to the user only, inherited by everything made inside. The owner is
// set, not left to the token's default, which for an elevated administrator is their group.
QString ownerOnlyDescriptor(const std::vector<char> &sid)
{
    wchar_t *text = nullptr;
    if (sid.empty() || !::ConvertSidToStringSidW(const_cast<char *>(sid.data()), &text))
        return {};
    const QString user = QString::fromWCharArray(text);
    ::LocalFree(text);
    return QStringLiteral("O:%1D:P(A;OICI;FA;;;%1)").arg(user);
}

// Opens path itself, never what a link or junction there leads to; a folder only where it is a
// plain folder. Without FILE_SHARE_DELETE: while the handle is open, nobody can rename or remove
// the folder.
Handle openFolder(const QString &path, DWORD access)
{
    Handle folder(::CreateFileW(win32Path(path).c_str(), access | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (folder.isValid()
        && (!::GetFileInformationByHandle(folder.get(), &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)))
        folder.close();
    return folder;
}

struct FileId
{
    DWORD volume = 0;
    DWORD high = 0;
    DWORD low = 0;
    bool operator==(const FileId &) const = default;
};

bool fileIdOf(HANDLE handle, FileId &id)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info))
        return false;
    id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

// The folder owner is the running user.
bool isOwnFolder(HANDLE folder, const std::vector<char> &user)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (user.empty()
        || ::GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                             &descriptor)
            != ERROR_SUCCESS)
        return false;
    const bool own = owner && ::EqualSid(owner, const_cast<char *>(user.data()));
    ::LocalFree(descriptor);
    return own;
}

// Removes everything inside folder but keep; a junction or link is removed, never entered.
void removeAllIn(const QString &folder, const QString &keep, int depth)
{
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (name.compare(keep, Qt::CaseInsensitive) == 0)
            continue;
        const QString path = folder + u'/' + name;
        // GetFileAttributes describes a link itself, not what it leads to.
        const DWORD attributes = ::GetFileAttributesW(win32Path(path).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            continue;
        if (attributes & FILE_ATTRIBUTE_READONLY)
            clearReadOnlyMark(path);
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            ::DeleteFileW(win32Path(path).c_str());
            continue;
        }
        if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && depth < maxDepth)
            removeAllIn(path, {}, depth + 1);
        // RemoveDirectory removes a junction or a folder link itself, never its target.
        ::RemoveDirectoryW(win32Path(path).c_str());
    }
}

// Removes the empty folder at path, but only where it is still the folder identified by id:
// what someone put at that name after our handle was closed is left alone.
void removeFolderIfStill(const QString &path, const FileId &id)
{
    const Handle folder(::CreateFileW(win32Path(path).c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    FileId found;
    if (!folder.isValid() || !fileIdOf(folder.get(), found) || !(found == id))
        return;
    FILE_DISPOSITION_INFO disposition{TRUE};
    ::SetFileInformationByHandle(folder.get(), FileDispositionInfo, &disposition, sizeof disposition);
}

} // namespace

struct StagingFolder::Handles
{
    QString path;
    Handle staging;
    FileId id;
};

void StagingFolder::HandlesDeleter::operator()(Handles *handles) const
{
    delete handles;
}

Result<StagingFolder::Made> StagingFolder::makeAndOpen()
{
    std::unique_ptr<Handles, HandlesDeleter> handles(new Handles);
    handles->path = m_saveFolder + u'/' + m_name;
    // Without its access list the folder would inherit the save folder's, which may let others in.
    const QString sddl = ownerOnlyDescriptor(userSid());
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (sddl.isEmpty()
        || !::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.toStdWString().c_str(), SDDL_REVISION_1,
                                                                   &descriptor, nullptr))
        return failure(
            QStringLiteral("Clipwarden could not make a folder in %1 that only you may open: %2.")
                .arg(shownPath(m_saveFolder), qt_error_string(int(::GetLastError()))));
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    const bool made = ::CreateDirectoryW(win32Path(handles->path).c_str(), &security);
    const DWORD code = made ? 0 : ::GetLastError();
    ::LocalFree(descriptor);
    if (!made) {
        if (code == ERROR_ALREADY_EXISTS)
            return Result<Made>(Made::NameTaken);
        return failure(Staging::cannotMakeText(m_saveFolder, std::error_code(int(code), std::system_category())));
    }
    // Hidden, as a dot makes it on Linux: it is the program's own business, and goes soon.
    ::SetFileAttributesW(win32Path(handles->path).c_str(), FILE_ATTRIBUTE_HIDDEN);
    // Someone put something else at the name before it could be held.
    handles->staging = openFolder(handles->path, FILE_LIST_DIRECTORY);
    if (!handles->staging.isValid() || !fileIdOf(handles->staging.get(), handles->id))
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
    const DWORD attributes = ::GetFileAttributesW(win32Path(file).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return {};
    return name;
}

Result<FilePlacement::Placed> StagingFolder::moveOut(const QString &name, const QString &stem,
                                                    const QString &extension) const
{
    if (!m_handles)
        return failure(QStringLiteral("the folder it was downloaded into was removed"));
    return FilePlacement::moveWithoutReplacing(m_handles->path + u'/' + name, m_saveFolder, stem, extension,
                                               FilePlacement::longestNameIn(m_saveFolder));
}

void StagingFolder::removeContentsButLock()
{
    removeAllIn(m_handles->path, Staging::lockFileName, 0);
}

void StagingFolder::removeEmptyFolder()
{
    removeAllIn(m_handles->path, {}, 0);
    // The held handle refuses the delete access that removal needs: it goes first, and the name
    // is removed only where it still leads to this folder.
    m_handles->staging.close();
    removeFolderIfStill(m_handles->path, m_handles->id);
}

void StagingFolder::removeLeftovers(const QString &saveFolder)
{
    const std::vector<char> user = userSid();
    const QStringList names = QDir(saveFolder).entryList({Staging::prefix + u'*'}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QString path = saveFolder + u'/' + name;
        // A staging folder that the running user made: another user's folder is never ours to judge.
        Handle held = openFolder(path, FILE_LIST_DIRECTORY | READ_CONTROL);
        FileId id;
        if (!held.isValid() || !fileIdOf(held.get(), id) || !isOwnFolder(held.get(), user))
            continue;
        const QString lockPath = path + u'/' + Staging::lockFileName;
        const DWORD lockAttributes = ::GetFileAttributesW(win32Path(lockPath).c_str());
        if (lockAttributes == INVALID_FILE_ATTRIBUTES
            || (lockAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            continue;
        // Taking the lock succeeds only where its owner is gone.
        const auto lock = Staging::ownerLock(path);
        if (!lock->tryLock(0))
            continue;
        removeAllIn(path, Staging::lockFileName, 0);
        lock->unlock();
        removeAllIn(path, {}, 0);
        held.close();
        removeFolderIfStill(path, id);
    }
}
