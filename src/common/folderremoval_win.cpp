#include "folderremoval.h"

#include <string>

#include <QDir>
#include <QFileInfo>

#include <windows.h>

#include "win32path.h"

namespace {

bool isLink(const QFileInfo &info)
{
    return info.isSymLink() || info.isJunction();
}

// A folder held open without FILE_SHARE_DELETE cannot be renamed away and replaced by a link or
// junction while its contents are removed by path. Valid only for a plain folder.
class HeldFolder
{
public:
    explicit HeldFolder(const QString &path)
        : m_handle(::CreateFileW(win32Path(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr))
    {
        BY_HANDLE_FILE_INFORMATION info{};
        if (m_handle != INVALID_HANDLE_VALUE
            && (!::GetFileInformationByHandle(m_handle, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
            ::CloseHandle(m_handle);
            m_handle = INVALID_HANDLE_VALUE;
        }
    }
    ~HeldFolder()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_handle);
    }
    HeldFolder(const HeldFolder &) = delete;
    HeldFolder &operator=(const HeldFolder &) = delete;

    bool isValid() const { return m_handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_handle;
};

// DeleteFile and RemoveDirectory take away a link itself, never what it leads to; a link to a
// folder (or one that leads nowhere) needs the latter.
bool removeEntry(const QString &path, bool folder)
{
    if (folder ? ::RemoveDirectoryW(win32Path(path).c_str()) : ::DeleteFileW(win32Path(path).c_str()))
        return true;
    if (::GetLastError() == ERROR_ACCESS_DENIED) {
        clearReadOnlyMark(path);
        if (folder ? ::RemoveDirectoryW(win32Path(path).c_str()) : ::DeleteFileW(win32Path(path).c_str()))
            return true;
    }
    const DWORD code = ::GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

} // namespace

void clearReadOnlyMark(const QString &path)
{
    const HANDLE entry = ::CreateFileW(win32Path(path).c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (entry == INVALID_HANDLE_VALUE)
        return;
    FILE_BASIC_INFO info{};
    if (::GetFileInformationByHandleEx(entry, FileBasicInfo, &info, sizeof info)
        && (info.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
        info.FileAttributes &= ~DWORD(FILE_ATTRIBUTE_READONLY);
        if (info.FileAttributes == 0)
            info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        ::SetFileInformationByHandle(entry, FileBasicInfo, &info, sizeof info);
    }
    ::CloseHandle(entry);
}

bool removeFolderContents(const QString &folder, const QString &keep)
{
    const HeldFolder held(folder);
    if (!held.isValid())
        return false;
    bool complete = true;
    const auto entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (!keep.isEmpty() && entry.fileName().compare(keep, Qt::CaseInsensitive) == 0)
            continue;
        const QString path = entry.filePath();
        if (isLink(entry)) {
            const DWORD attributes = ::GetFileAttributesW(win32Path(path).c_str());
            const bool folderLink = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
            complete = removeEntry(path, folderLink) && complete;
        } else if (entry.isDir()) {
            complete = removeFolderContents(path) && removeEntry(path, true) && complete;
        } else {
            complete = removeEntry(path, false) && complete;
        }
    }
    return complete;
}

bool removeEmptyFolder(const QString &folder)
{
    const QFileInfo info(folder);
    return !isLink(info) && info.isDir() && ::RemoveDirectoryW(win32Path(folder).c_str());
}
