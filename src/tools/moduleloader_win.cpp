#include "moduleloader.h"

#include <windows.h>

#include <QCryptographicHash>
#include <QDir>

#include "shownpath.h"
#include "win32path.h"

namespace {

class Handle
{
public:
    explicit Handle(HANDLE handle)
        : m_handle(handle)
    {
    }
    ~Handle()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_handle);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle;
};

QString lastErrorText()
{
    return qt_error_string(int(::GetLastError()));
}

} // namespace

Result<void *> loadCheckedModule(const QString &file, const ModuleDigest &expected, const char *symbol)
{
    // Shared for reading only: nobody may change, replace or remove the file between the check and
    // the load.
    const Handle held(::CreateFileW(win32Path(file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (held.get() == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return failure(QStringLiteral("%1 is not there.").arg(shownPath(file)));
        return failure(QStringLiteral("%1 cannot be read: %2.").arg(shownPath(file), qt_error_string(int(code))));
    }
    ModuleDigest found;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    found.size = 0;
    char buffer[64 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(held.get(), buffer, sizeof buffer, &got, nullptr))
            return failure(QStringLiteral("%1 cannot be read: %2.").arg(shownPath(file), lastErrorText()));
        if (got == 0)
            break;
        hash.addData(QByteArrayView(buffer, qsizetype(got)));
        found.size += got;
    }
    found.sha256 = hash.result().toHex();
    if (found.size != expected.size || found.sha256 != expected.sha256.toLower())
        return failure(moduleMismatchText(file, found, expected));

    // A full path is loaded as it stands; the DLLs it imports are looked for beside the executable.
    const std::wstring native = QDir::toNativeSeparators(QDir::cleanPath(file)).toStdWString();
    const HMODULE module = ::LoadLibraryExW(native.c_str(), nullptr, 0);
    if (!module)
        return failure(QStringLiteral("%1 cannot be loaded: %2.").arg(shownPath(file), lastErrorText()));
    void *function = reinterpret_cast<void *>(::GetProcAddress(module, symbol));
    if (!function)
        return failure(QStringLiteral("%1 has no function %2.").arg(shownPath(file), QLatin1String(symbol)));
    return function;
}
