#include "filerename.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>

namespace {

// What errno, as the failed call left it, means.
Result<Renamed> failed()
{
    const int code = errno;
    if (code == EEXIST)
        return Result<Renamed>(Renamed::TargetTaken);
    return Result<Renamed>::failure(QString::fromLocal8Bit(std::strerror(code)));
}

} // namespace

Result<Renamed> renameWithoutReplacing(const QString &from, const QString &to)
{
#ifdef __linux__
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return Result<Renamed>(Renamed::Moved);
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return failed();
#endif
    return renameOverPlaceholder(from, to);
}

Result<Renamed> renameOverPlaceholder(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    const int placeholder = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (placeholder < 0)
        return failed();
    ::close(placeholder);
    if (::rename(source.constData(), target.constData()) == 0)
        return Result<Renamed>(Renamed::Moved);
    const int code = errno;
    ::unlink(target.constData());
    // The placeholder held the name: an EEXIST here is no taken target but a failure.
    return Result<Renamed>::failure(QString::fromLocal8Bit(std::strerror(code)));
}
