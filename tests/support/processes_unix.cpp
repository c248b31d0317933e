#include "processes.h"

#include <QDir>
#include <QFile>

QStringList processesMentioning(const QString &text)
{
    QStringList found;
    const QByteArray needle = text.toUtf8();
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!pid.front().isDigit())
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        QByteArray arguments = cmdline.readAll(); // empty for a zombie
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
