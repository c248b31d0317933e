#include "filerename.h"

#include <windows.h>

#include <QDir>

RenameOutcome renameWithoutReplacing(const QString &from, const QString &to, QString *error)
{
    // Without MOVEFILE_REPLACE_EXISTING, MoveFileEx refuses an existing target. The native paths
    // are kept in variables: a pointer into a temporary's text would dangle.
    const QString source = QDir::toNativeSeparators(from);
    const QString target = QDir::toNativeSeparators(to);
    if (::MoveFileExW(reinterpret_cast<const wchar_t *>(source.utf16()), reinterpret_cast<const wchar_t *>(target.utf16()), 0))
        return RenameOutcome::Moved;
    const DWORD code = ::GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
        return RenameOutcome::TargetTaken;
    if (error)
        *error = qt_error_string(static_cast<int>(code));
    return RenameOutcome::Failed;
}
