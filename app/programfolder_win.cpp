#include "programfolder.h"

#include <string>

#include <QDir>

#include <windows.h>

Result<QString> programFolder()
{
    // GetModuleFileNameW(nullptr) names the executable of this process; a path that does not fit
    // comes back cut short at the buffer's size, so the buffer grows until it fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0)
            return Result<QString>::failure(QStringLiteral("cannot find the program's own folder (error %1)")
                                                .arg(GetLastError()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const QString executable = QDir::fromNativeSeparators(QString::fromStdWString(path));
    return Result<QString>(executable.left(executable.lastIndexOf(u'/')));
}
