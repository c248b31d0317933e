#include "toolswap.h"

#include <windows.h>

#include <QDir>
#include <QFileInfo>

#include "win32path.h"

namespace {

bool move(const QString &from, const QString &to)
{
    // No MOVEFILE_REPLACE_EXISTING: a name that is taken is never overwritten.
    return MoveFileExW(win32Path(from).c_str(), win32Path(to).c_str(), 0);
}

QString lastError()
{
    return qt_error_string(int(GetLastError()));
}

} // namespace

Result<> swapTool(const QString &fresh, const QString &target)
{
    const auto failed = [&](const QString &reason) -> Result<> {
        return failure(QStringLiteral("%1 could not be put in place of %2: %3.")
                           .arg(QDir::toNativeSeparators(fresh), QDir::toNativeSeparators(target), reason));
    };
    if (!QFileInfo::exists(target)) {
        if (!move(fresh, target))
            return failed(lastError());
        return {};
    }

    // Windows has no exchange in one step: the old tool goes aside, the new one in, and the old
    // one takes the new one's former name; every failure puts back what was moved.
    const QString aside = fresh + QStringLiteral(".old");
    if (!move(target, aside))
        return failed(lastError());
    if (!move(fresh, target)) {
        const QString reason = lastError();
        move(aside, target);
        return failed(reason);
    }
    if (!move(aside, fresh)) {
        const QString reason = lastError();
        move(target, fresh);
        move(aside, target);
        return failed(reason);
    }
    return {};
}
