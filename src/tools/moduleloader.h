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

// A module file read whole and found to be exactly as expected, and held open from then on: what
// load() runs is the file that was read, whatever is renamed over its name in between. A damaged
// module would otherwise kill the program inside the system's loader (a file cut short is a SIGBUS
// there), not fail, and a file swapped in after the check would run its code unchecked.
// Platform code: moduleloader_unix.cpp (loads the held descriptor itself, through /proc/self/fd),
// moduleloader_win.cpp (Windows loads only by name: the held file and every folder above it stay
// open without delete or write sharing until the load is done, so that no name on the way can be
// pointed elsewhere, and the file loaded is then compared with the one held).
class CheckedModule
{
public:
    // Reads file through and keeps it open where it is exactly expected. A failure's reason names
    // the file and what was wrong with it.
    static Result<CheckedModule> open(const QString &file, const ModuleDigest &expected);

    CheckedModule(CheckedModule &&other) noexcept;
    CheckedModule &operator=(CheckedModule &&other) = delete;
    CheckedModule(const CheckedModule &) = delete;
    ~CheckedModule();

    // Loads the file held, never another one the loader would try first (Qt's loader tries a
    // "haswell" folder beside it on some processors), and gives the address of its function
    // symbol. The module stays loaded for the rest of the run. A failure's reason is the loader's
    // own words, or names the file and what was wrong.
    Result<void *> load(const char *symbol) const;

private:
    explicit CheckedModule(const QString &file);

    struct Held;
    QString m_file;
    Held *m_held = nullptr; // the platform's handles
};

// CheckedModule::open(), then load().
Result<void *> loadCheckedModule(const QString &file, const ModuleDigest &expected, const char *symbol);

// The reason for a file that is not the one expected (for the platform code).
QString moduleMismatchText(const QString &file, const ModuleDigest &found, const ModuleDigest &expected);
