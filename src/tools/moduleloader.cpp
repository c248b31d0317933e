/*
 * Holds the parts of the checked module loader that both platforms share. It moves a
 * CheckedModule, runs open() then load(), and words a mismatch.
 */
#include "moduleloader.h"

#include <utility>

#include "shownpath.h"

CheckedModule::CheckedModule(const QString &file)
    : m_file(file)
{
}

// The moved-from object is left with no handles, so its destructor closes nothing the new one
// holds.
CheckedModule::CheckedModule(CheckedModule &&other) noexcept
    : m_file(std::move(other.m_file))
    , m_held(std::exchange(other.m_held, nullptr))
{
}

Result<void *> loadCheckedModule(const QString &file, const ModuleDigest &expected, const char *symbol)
{
    const Result<CheckedModule> checked = CheckedModule::open(file, expected);
    if (!checked)
        return failure(checked.error());
    return checked->load(symbol);
}

QString moduleMismatchText(const QString &file, const ModuleDigest &found, const ModuleDigest &expected)
{
    // A size that differs is named with both numbers, as in "1200 bytes long, not the 1024". Equal
    // sizes here mean the hash differed.
    if (found.size != expected.size)
        return QStringLiteral("%1 is %2 bytes long, not the %3 it was built with.")
            .arg(shownPath(file))
            .arg(found.size)
            .arg(expected.size);
    return QStringLiteral("%1 is not the file it was built as: its contents have changed.").arg(shownPath(file));
}
