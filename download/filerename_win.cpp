#include "filerename.h"

#include <windows.h>

#include <QDir>

RenameOutcome renameWithoutReplacing(const QString &from, const QString &to, QString *error)
{
    // Without MOVEFILE_REPLACE_EXISTING, MoveFileEx refuses an existing target.
    const auto source = reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(from).utf16());
    const auto target = reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(to).utf16());
    if (::MoveFileExW(source, target, 0))
        return RenameOutcome::Moved;
    const DWORD code = ::GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
        return RenameOutcome::TargetTaken;
    if (error)
        *error = qt_error_string(static_cast<int>(code));
    return RenameOutcome::Failed;
}
