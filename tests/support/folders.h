#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include "result.h"

// Every file and folder below folder, hidden ones too: a file's name relative to folder with its
// content, a folder's as "name/" with nothing. Two equal results mean nothing was changed, added
// or left behind.
QMap<QString, QByteArray> folderContents(const QString &folder);

// Writes content to path, replacing what was there; false where it cannot.
bool writeFile(const QString &path, const QByteArray &content);

// writeFile(), then the owner may run it; false where either fails.
bool writeProgram(const QString &path, const QByteArray &content);

// Why a helper failed, for a test's message; empty where it succeeded (std::expected's error()
// may not be read then).
template <typename T>
QString reasonOf(const Result<T> &result)
{
    return result ? QString() : result.error();
}
