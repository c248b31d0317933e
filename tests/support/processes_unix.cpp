/*
 * Answers from the /proc file system: each folder named by a number is a process, and its cmdline,
 * stat and maps files give its arguments, state and mapped files. A file that cannot be opened
 * makes the process count as absent or unreadable.
 */
#include "processes.h"

#include <QDir>
#include <QFile>

QStringList processesMentioning(const QString &text)
{
    QStringList found;
    const QByteArray needle = text.toUtf8();
    // Names that do not start with a digit, such as "self", are skipped below.
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!pid.front().isDigit())
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        QByteArray arguments = cmdline.readAll(); // empty for a zombie
        // The match is made on the raw bytes, where arguments are separated by NULs; only then do
        // these become spaces, so a line reads "<pid> <program> <arguments> " with a trailing
        // space.
        if (!arguments.contains(needle))
            continue;
        arguments.replace('\0', ' ');
        found += pid + u' ' + QString::fromUtf8(arguments);
    }
    return found;
}

bool processRuns(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The state letter follows ") " after the command name, searched from the end because the name
    // may hold parentheses: "12 (a) b) Z 1" gives Z.
    const qsizetype afterName = line.lastIndexOf(')');
    return afterName > 0 && line.mid(afterName + 2, 1) != "Z";
}

QString stagingMention(qint64 ownerPid, const QString &saveFolder)
{
#ifdef Q_OS_LINUX
    Q_UNUSED(saveFolder);
    return QStringLiteral("/proc/%1/fd/").arg(ownerPid);
#else
    Q_UNUSED(ownerPid);
    return saveFolder;
#endif
}

QStringList loadedFiles(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QStringList files;
    // "<range> <perms> <offset> <dev> <inode>   <path>": the path, where there is one, from the
    // first slash on.
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QString file = QString::fromLocal8Bit(line.mid(slash));
        // A library usually fills several ranges; each path is kept once, in its first order.
        if (!files.contains(file))
            files += file;
    }
    return files;
}
