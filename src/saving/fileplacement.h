#pragma once

#include <QString>

#include "filerename.h"

// How a finished download gets its name in the save folder: named after the video's title, never
// replacing a file that is already there, and always short enough to be a file name.
namespace FilePlacement {

// What limits a file name's length: UTF-8 bytes on Linux and macOS, UTF-16 units on Windows.
enum class NameMeasure { Utf8Bytes, Utf16Units };

constexpr NameMeasure platformNameMeasure =
#ifdef Q_OS_WIN
    NameMeasure::Utf16Units;
#else
    NameMeasure::Utf8Bytes;
#endif
constexpr int maxFileNameLength = 255;

// The title as a file name stem that every common file system takes: characters that a file
// name cannot hold become their full-width look-alikes, line breaks become spaces, other control
// characters go, and names Windows reserves for devices are changed. Never empty.
QString fileStem(const QString &title);

// "stem.ext", or "stem (n).ext" for n >= 2, with the stem shortened at a character boundary
// until the whole name fits within maxLength as measured. The extension and the number stay.
QString fittedFileName(const QString &stem, int number, const QString &extension,
                       int maxLength = maxFileNameLength, NameMeasure measure = platformNameMeasure);

// Moves source into folder as "stem.ext", or the first free "stem (n).ext", by a rename that
// never replaces an existing file. Returns the new path; on failure the reason, a clause to follow
// a colon. source must be on the same file system as folder. rename is the step that refuses to
// replace; tests may pass another.
using Rename = Result<Renamed> (*)(const QString &from, const QString &to);
Result<QString> moveWithoutReplacing(const QString &source, const QString &folder, const QString &stem,
                                     const QString &extension, Rename rename = renameWithoutReplacing);

} // namespace FilePlacement
