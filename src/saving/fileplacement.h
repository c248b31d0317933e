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

// The length of text as names and paths are measured here.
qsizetype measuredLength(const QString &text, NameMeasure measure = platformNameMeasure);

// The title as a file name stem that every common file system takes: characters that a file
// name cannot hold become their full-width look-alikes, line breaks become spaces, other control
// characters go, and names Windows reserves for devices are changed. Never empty.
QString fileStem(const QString &title);

// The stem in characters every file system takes, for one that refused the title's own (a FAT
// stick through FUSE takes ASCII alone): ASCII letters and digits, spaces, and ". _ - ( )";
// accents are dropped from their letters, anything else goes. Empty where nothing is left.
QString portableStem(const QString &stem);

// The stem of the last name tried, which nearly every file system takes.
QString shortStem();

// "stem.ext", or "stem (n).ext" for n >= 2, with the stem shortened at a character boundary
// until the whole name fits within maxLength as measured. The extension and the number stay.
QString fittedFileName(const QString &stem, int number, const QString &extension,
                       int maxLength = maxFileNameLength, NameMeasure measure = platformNameMeasure);

// The longest name a file in folder may have: a name's own limit, or less where the folder's
// path leaves less room within DiskLimits::longestPath(). Below the length of
// fittedFileName(shortStem(), 1, extension), no file fits there.
int longestNameIn(const QString &folder);

// Which name a moved file got.
enum class NameKind {
    Title,    // the title's (fileStem())
    Portable, // the file system refused that: portableStem()
    Short,    // it refused that too, or there was none: shortStem()
};

struct Placed
{
    QString path;
    NameKind kind = NameKind::Title;
};

// Moves source into folder as "stem.ext", or the first free "stem (n).ext", by a rename that
// never replaces an existing file; where the file system refuses the name, the same with
// portableStem(), then with shortStem(). Names are fitted within maxNameLength. Returns the new
// path; on failure the reason, a clause to follow a colon. source must be on the same file system
// as folder. rename is the step that refuses to replace; tests may pass another.
using Rename = Result<Renamed> (*)(const QString &from, const QString &to);
Result<Placed> moveWithoutReplacing(const QString &source, const QString &folder, const QString &stem,
                                    const QString &extension, int maxNameLength = maxFileNameLength,
                                    Rename rename = renameWithoutReplacing);

} // namespace FilePlacement
