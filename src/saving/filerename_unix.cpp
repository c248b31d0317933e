#include "filerename.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>

namespace {

QString errorText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Whether a file system that refuses a name says so with this: EPERM from fusefat and other FUSE
// file systems, EINVAL from the FAT drivers, EILSEQ where the characters have no encoding there.
bool refusesName(int code)
{
    return code == EINVAL || code == EILSEQ || code == ENAMETOOLONG || code == EPERM;
}

// This file system has no hard links, or no links between these two names.
bool hasNoLinks(int code)
{
    return code == EPERM || code == ENOTSUP || code == EOPNOTSUPP || code == EMLINK || code == ENOSYS
        || code == EXDEV;
}

} // namespace

Result<Renamed> renameWithoutReplacing(const QString &from, const QString &to)
{
#ifdef __linux__
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return Result<Renamed>(Renamed::Moved);
    const int code = errno;
    if (code == EEXIST)
        return Result<Renamed>(Renamed::TargetTaken);
    if (code == EILSEQ || code == ENAMETOOLONG)
        return Result<Renamed>(Renamed::NameRefused);
    // EINVAL is both "no such flag here" and a FAT driver's "no such name here": the next steps tell.
    if (code != EINVAL && code != ENOSYS && code != ENOTSUP)
        return failure(errorText(code));
#endif
    return linkAndUnlink(from, to);
}

Result<Renamed> linkAndUnlink(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::link(source.constData(), target.constData()) == 0) {
        // Where the old name cannot go, it goes with the folder it is in.
        ::unlink(source.constData());
        return Result<Renamed>(Renamed::Moved);
    }
    const int code = errno;
    if (code == EEXIST)
        return Result<Renamed>(Renamed::TargetTaken);
    if (code == EILSEQ || code == ENAMETOOLONG || code == EINVAL)
        return Result<Renamed>(Renamed::NameRefused);
    if (!hasNoLinks(code))
        return failure(errorText(code));
    // FAT and exFAT have no hard links. A rename over a placeholder leaves no stray entry there;
    // ntfs-3g, which does leave one, has hard links and never comes here.
    return renameOverPlaceholder(from, to);
}

Result<Renamed> renameOverPlaceholder(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    const int placeholder = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (placeholder < 0) {
        const int code = errno;
        if (code == EEXIST)
            return Result<Renamed>(Renamed::TargetTaken);
        if (refusesName(code))
            return Result<Renamed>(Renamed::NameRefused);
        return failure(errorText(code));
    }
    ::close(placeholder);
    if (::rename(source.constData(), target.constData()) == 0)
        return Result<Renamed>(Renamed::Moved);
    const int code = errno;
    ::unlink(target.constData());
    // The placeholder held the name: an EEXIST here is no taken target but a failure.
    return failure(errorText(code));
}
