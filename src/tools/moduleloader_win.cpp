#include "moduleloader.h"

#include <windows.h>

#include <vector>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include "shownpath.h"
#include "win32path.h"

struct CheckedModule::Held
{
    HANDLE file = INVALID_HANDLE_VALUE;
    std::vector<HANDLE> folders; // every folder above the file, the drive's root first
    BY_HANDLE_FILE_INFORMATION identity{};
};

namespace {

QString lastErrorText()
{
    return qt_error_string(int(::GetLastError()));
}

// The folders above file, from the root of its drive or share down to its own.
QStringList foldersAbove(const QString &file)
{
    QStringList folders;
    QDir folder = QFileInfo(file).absoluteDir();
    for (;;) {
        folders.prepend(folder.absolutePath());
        if (!folder.cdUp())
            break;
    }
    return folders;
}

bool sameFile(const BY_HANDLE_FILE_INFORMATION &a, const BY_HANDLE_FILE_INFORMATION &b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh
        && a.nFileIndexLow == b.nFileIndexLow;
}

} // namespace

CheckedModule::~CheckedModule()
{
    if (!m_held)
        return;
    if (m_held->file != INVALID_HANDLE_VALUE)
        ::CloseHandle(m_held->file);
    for (const HANDLE folder : m_held->folders)
        ::CloseHandle(folder);
    delete m_held;
}

Result<CheckedModule> CheckedModule::open(const QString &file, const ModuleDigest &expected)
{
    CheckedModule module(file);
    module.m_held = new Held;
    Held &held = *module.m_held;

    // Windows loads a module only by its name. The file is held shared for reading alone, and each
    // folder above it without delete sharing: until the load is done, none of them can be renamed,
    // replaced or removed, so the name leads to the file checked. Windows' own file systems refuse
    // to rename a folder above an open file anyway; others, and Wine, need the folders held. A
    // folder that cannot be opened is not held: the file loaded is compared with this one after.
    for (const QString &folder : foldersAbove(file)) {
        const HANDLE handle = ::CreateFileW(win32Path(folder).c_str(), FILE_LIST_DIRECTORY,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle != INVALID_HANDLE_VALUE)
            held.folders.push_back(handle);
    }
    held.file = ::CreateFileW(win32Path(file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held.file == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return failure(QStringLiteral("%1 is not there.").arg(shownPath(file)));
        return failure(QStringLiteral("%1 cannot be read: %2.").arg(shownPath(file), qt_error_string(int(code))));
    }
    if (!::GetFileInformationByHandle(held.file, &held.identity))
        return failure(QStringLiteral("%1 cannot be read: %2.").arg(shownPath(file), lastErrorText()));

    ModuleDigest found;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    found.size = 0;
    char buffer[64 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(held.file, buffer, sizeof buffer, &got, nullptr))
            return failure(QStringLiteral("%1 cannot be read: %2.").arg(shownPath(file), lastErrorText()));
        if (got == 0)
            break;
        hash.addData(QByteArrayView(buffer, qsizetype(got)));
        found.size += got;
    }
    found.sha256 = hash.result().toHex();
    if (found.size != expected.size || found.sha256 != expected.sha256.toLower())
        return failure(moduleMismatchText(file, found, expected));
    return module;
}

Result<void *> CheckedModule::load(const char *symbol) const
{
    // A full path is loaded as it stands; the DLLs it imports are looked for beside the executable.
    const std::wstring native = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(m_file).absoluteFilePath())).toStdWString();
    const HMODULE module = ::LoadLibraryExW(native.c_str(), nullptr, 0);
    if (!module)
        return failure(QStringLiteral("%1 cannot be loaded: %2.").arg(shownPath(m_file), lastErrorText()));

    // The file the module was mapped from must be the one held: a link or junction on the way, or
    // a file system that lets a held name be changed, would otherwise go unseen.
    std::vector<wchar_t> loadedName(32768);
    const DWORD length = ::GetModuleFileNameW(module, loadedName.data(), DWORD(loadedName.size()));
    BY_HANDLE_FILE_INFORMATION loaded{};
    bool same = false;
    if (length > 0 && length < loadedName.size()) {
        const HANDLE loadedFile = ::CreateFileW(win32Path(QString::fromWCharArray(loadedName.data(), int(length))).c_str(),
                                                FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (loadedFile != INVALID_HANDLE_VALUE) {
            same = ::GetFileInformationByHandle(loadedFile, &loaded) && sameFile(loaded, m_held->identity);
            ::CloseHandle(loadedFile);
        }
    }
    if (!same)
        return failure(QStringLiteral("%1 was replaced while it was being loaded.").arg(shownPath(m_file)));

    void *function = reinterpret_cast<void *>(::GetProcAddress(module, symbol));
    if (!function)
        return failure(QStringLiteral("%1 has no function %2.").arg(shownPath(m_file), QLatin1String(symbol)));
    return function;
}
