#pragma once

#include <QByteArray>
#include <QString>

#include "result.h"

// What a module file must be: its size and SHA-256 as the build made it.
struct ModuleDigest
{
    qint64 size = -1;
    QByteArray sha256; // hex, small letters
};

// Loads the module at file and gives the address of its function symbol, only after the file has
// been read whole and found to be exactly expected. A damaged module would otherwise kill the
// program inside the system's loader (a file cut short is a SIGBUS there), not fail. It is that
// very file that is loaded, held open from the check to the load, never another one the loader
// would try first (Qt's loader tries a "haswell" folder beside it on some processors). The module
// stays loaded for the rest of the run. A failure's reason names the file and what was wrong with
// it, or is the loader's own words. Platform code: moduleloader_unix.cpp, moduleloader_win.cpp.
Result<void *> loadCheckedModule(const QString &file, const ModuleDigest &expected, const char *symbol);

// The reason for a file that is not the one expected (for the platform code).
QString moduleMismatchText(const QString &file, const ModuleDigest &found, const ModuleDigest &expected);
