#include "filerename.h"

#include <windows.h>

#include "win32path.h"

Result<Renamed> renameWithoutReplacing(const QString &from, const QString &to)
{
    // Without MOVEFILE_REPLACE_EXISTING, MoveFileEx refuses an existing target. The paths are kept
    // in variables: a pointer into a temporary's text would dangle.
    const std::wstring source = win32Path(from);
    const std::wstring target = win32Path(to);
    if (::MoveFileExW(source.c_str(), target.c_str(), 0))
        return Result<Renamed>(Renamed::Moved);
    const DWORD code = ::GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
        return Result<Renamed>(Renamed::TargetTaken);
    // A name the file system cannot hold (a FAT stick's, a network share's).
    if (code == ERROR_INVALID_NAME || code == ERROR_FILENAME_EXCED_RANGE || code == ERROR_BAD_PATHNAME)
        return Result<Renamed>(Renamed::NameRefused);
    return failure(qt_error_string(static_cast<int>(code)));
}
