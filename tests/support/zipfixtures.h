#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Zip archives made at test time with libarchive, and the small shell scripts that stand in for
// fetched tools inside them.
namespace ZipFixtures {

struct Entry
{
    enum class Kind { File, Folder, Link };

    QString path; // written into the archive exactly as given, "../x" and "/x" included
    QByteArray content;
    Kind kind = Kind::File;
    int mode = 0644;
    QString linkTarget;
};

QByteArray zip(const QList<Entry> &entries);

// A /bin/sh script: "--version" prints versionLine; anything else runs body.
QByteArray toolScript(const QString &versionLine, const QString &body = QString());

} // namespace ZipFixtures
