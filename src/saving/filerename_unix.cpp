#include "filerename.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>

namespace {

RenameOutcome failed(QString *error)
{
    const int code = errno;
    if (code == EEXIST)
        return RenameOutcome::TargetTaken;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(code));
    return RenameOutcome::Failed;
}

} // namespace

RenameOutcome renameWithoutReplacing(const QString &from, const QString &to, QString *error)
{
#ifdef __linux__
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return RenameOutcome::Moved;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return failed(error);
#endif
    return renameOverPlaceholder(from, to, error);
}

RenameOutcome renameOverPlaceholder(const QString &from, const QString &to, QString *error)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    const int placeholder = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (placeholder < 0)
        return failed(error);
    ::close(placeholder);
    if (::rename(source.constData(), target.constData()) == 0)
        return RenameOutcome::Moved;
    const RenameOutcome outcome = failed(error);
    ::unlink(target.constData());
    return outcome == RenameOutcome::TargetTaken ? RenameOutcome::Failed : outcome;
}
