/*
 * Test helpers over real files: a recursive snapshot of a folder for comparing before and after,
 * and writing a file or an owner-runnable program.
 */
#include "folders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

QMap<QString, QByteArray> folderContents(const QString &folder)
{
    QMap<QString, QByteArray> contents;
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QString name = QDir(folder).relativeFilePath(path);
        QFile file(path);
        // Folders get a trailing slash and no content; an unreadable file still appears, as
        // "<unreadable>".
        if (entries.fileInfo().isDir())
            contents.insert(name + u'/', {});
        else
            contents.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    }
    return contents;
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // A short write counts as failure.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

bool writeProgram(const QString &path, const QByteArray &content)
{
    // Adds owner-execute to the permissions the file already has, and is skipped where the write
    // failed.
    return writeFile(path, content) && QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
}
