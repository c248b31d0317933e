#pragma once

#include <string>

#include <QString>

// A path for the Win32 file calls: the platform's separators and, for an absolute one, the "\\?\"
// form, which takes the system's longest paths (32,767 characters) where the plain form stops at
// MAX_PATH. Windows only (win32path_win.cpp); Qt's own file classes do the same by themselves.
std::wstring win32Path(const QString &path);
