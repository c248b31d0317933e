/*
 * Turns a video title into a file name and moves the finished download under it without replacing
 * anything. fileStem() cleans the title, portableStem() reduces it to ASCII, and shortStem() is
 * the last fallback. fittedFileName() adds the number and extension and shortens the stem to the
 * room longestNameIn() derives from the folder's path. moveWithoutReplacing() tries those stems in
 * turn, each with rising numbers, through the rename step.
 */
#include "fileplacement.h"

#include <algorithm>

#include <QDir>
#include <QSet>
#include <QTextBoundaryFinder>

#include "disklimits.h"

namespace FilePlacement {

namespace {

// Beyond this many copies of one title something else is wrong; say so rather than loop on.
constexpr int maxNumber = 9999;

QChar lookAlike(QChar c)
{
    // The look-alikes yt-dlp has always used, so names stay what users know from it.
    if (c == u'/')
        return QChar(0x29F8);
    if (c == u'\\')
        return QChar(0x29F9);
    // Only the characters fileStem() passes here reach this line, all of them printable ASCII,
    // whose full-width forms sit 0xFEE0 higher: ':' (0x3A) becomes 0xFF1A.
    return QChar(c.unicode() + 0xFEE0); // the full-width form of an ASCII character
}

bool isReservedDeviceName(const QString &stem)
{
    static const QSet<QString> reserved = [] {
        QSet<QString> names{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                            QStringLiteral("NUL")};
        for (int i = 1; i <= 9; ++i) {
            names.insert(QStringLiteral("COM%1").arg(i));
            names.insert(QStringLiteral("LPT%1").arg(i));
        }
        return names;
    }();
    // Only the part before the first dot counts, trimmed and upper-cased, so "con.mp4" and "Com1
    // .x" both match while "CONSOLE" does not.
    return reserved.contains(stem.section(u'.', 0, 0).trimmed().toUpper());
}

QString withoutTrailingDotsAndSpaces(QString text)
{
    // A text of nothing but dots and spaces ends empty.
    while (!text.isEmpty() && (text.back() == u'.' || text.back().isSpace()))
        text.chop(1);
    return text;
}

// A leading dot hides the file; Windows drops trailing dots and spaces on its own.
QString trimmedForAName(const QString &text)
{
    qsizetype start = 0;
    // Leading dots and spaces go first, then trailing ones: " ..a. " becomes "a".
    while (start < text.size() && (text.at(start) == u'.' || text.at(start).isSpace()))
        ++start;
    return withoutTrailingDotsAndSpaces(text.mid(start));
}

bool isPortable(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
        || QStringView(u" ._-()").contains(c);
}

} // namespace

qsizetype measuredLength(const QString &text, NameMeasure measure)
{
    return measure == NameMeasure::Utf16Units ? text.size() : text.toUtf8().size();
}

QString fileStem(const QString &title)
{
    QString stem;
    stem.reserve(title.size());
    for (const QChar c : title) {
        // Tabs and line breaks become spaces so the words stay apart; other C0 controls and DEL
        // are dropped.
        if (c == u'\n' || c == u'\r' || c == u'\t')
            stem += u' ';
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            continue;
        else if (QStringView(u"\"*:<>?|/\\").contains(c))
            stem += lookAlike(c);
        else
            stem += c;
    }
    // Trimming comes after the replacements, so a space made from a leading line break goes too; a
    // title of only dots or controls falls back to shortStem().
    stem = trimmedForAName(stem);
    if (stem.isEmpty())
        return shortStem();
    // The underscore makes "CON" into "_CON", which the set no longer matches.
    if (isReservedDeviceName(stem))
        stem.prepend(u'_');
    return stem;
}

QString portableStem(const QString &stem)
{
    // "Café" keeps its "e": the decomposed form puts the accent into a character of its own.
    const QString decomposed = stem.normalized(QString::NormalizationForm_KD);
    QString portable;
    portable.reserve(decomposed.size());
    // A non-spacing mark, such as an accent split off by decomposition, is dropped without a
    // space, so "é" leaves "e"; any other character outside the set becomes one space.
    for (const QChar c : decomposed) {
        if (isPortable(c))
            portable += c;
        else if (c.category() != QChar::Mark_NonSpacing && !portable.endsWith(u' '))
            portable += u' '; // what stood between two words still parts them
    }
    // A title with no ASCII letters left ends empty here, and moveWithoutReplacing() then skips
    // this stem.
    portable = trimmedForAName(portable.simplified());
    if (!portable.isEmpty() && isReservedDeviceName(portable))
        portable.prepend(u'_');
    return portable;
}

QString shortStem()
{
    return QStringLiteral("video");
}

QString fittedFileName(const QString &stem, int number, const QString &extension, int maxLength,
                       NameMeasure measure)
{
    QString suffix;
    // Number 1 is the bare name; from 2 on, " (n)" is added, so the second "a.mp4" is "a (2).mp4".
    if (number >= 2)
        suffix = QStringLiteral(" (%1)").arg(number);
    if (!extension.isEmpty())
        suffix += u'.' + extension;

    QString shortened = stem;
    if (measuredLength(shortened + suffix, measure) <= maxLength)
        return shortened + suffix;

    // Cut whole characters (grapheme clusters) from the end, never half of one.
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, shortened);
    // Each pass steps back one grapheme boundary and cuts there: a 300-letter ASCII stem with
    // ".mp4" and maxLength 255 loses 49 letters and keeps 251.
    boundaries.toEnd();
    while (!shortened.isEmpty() && measuredLength(shortened + suffix, measure) > maxLength) {
        const qsizetype previous = boundaries.toPreviousBoundary();
        // With no boundary left, the stem is emptied, which ends the loop.
        shortened.truncate(previous > 0 ? previous : 0);
    }
    // A cut can leave a trailing dot or space that the name would lose. A stem left empty becomes
    // shortStem(), which may still overflow; moveWithoutReplacing() checks for that.
    shortened = withoutTrailingDotsAndSpaces(shortened);
    return (shortened.isEmpty() ? shortStem() : shortened) + suffix;
}

int longestNameIn(const QString &folder)
{
    QString path = QDir::toNativeSeparators(QDir::cleanPath(folder));
    if (!path.endsWith(QDir::separator()))
        path += QDir::separator();
    // The room is the path limit minus the folder's path with its trailing separator. It is
    // clamped between 0 and maxFileNameLength, so a folder whose path alone exceeds the limit
    // gives 0.
    const qsizetype room = DiskLimits::longestPath() - measuredLength(path);
    return static_cast<int>(std::clamp<qsizetype>(room, 0, maxFileNameLength));
}

Result<Placed> moveWithoutReplacing(const QString &source, const QString &folder, const QString &stem,
                                    const QString &extension, int maxNameLength, Rename rename)
{
    const QDir target(folder);
    // Stems are tried as Title, then Portable, then Short. Portable is left out when it is empty
    // or the same as the title stem; Short is left out when either of those already is
    // shortStem().
    QList<QPair<NameKind, QString>> stems{{NameKind::Title, stem}};
    const QString portable = portableStem(stem);
    if (!portable.isEmpty() && portable != stem)
        stems.append({NameKind::Portable, portable});
    if (stem != shortStem() && portable != shortStem())
        stems.append({NameKind::Short, shortStem()});

    for (const auto &[kind, candidate] : std::as_const(stems)) {
        bool refused = false;
        // A refused name ends this stem's numbers and moves on to the next stem: a plainer stem
        // may be taken where more numbers would not help.
        for (int number = 1; number <= maxNumber && !refused; ++number) {
            const QString name = fittedFileName(candidate, number, extension, maxNameLength);
            // When even the stem cut to nothing, with its suffix, exceeds the limit, the move
            // fails at once rather than trying other names.
            if (measuredLength(name) > maxNameLength)
                return failure(QStringLiteral("the folder's path leaves no room for a file name"));
            const Result<Renamed> renamed = rename(source, target.filePath(name));
            // Any rename failure other than a taken or refused name ends the whole move with the
            // system's reason.
            if (!renamed)
                return failure(renamed.error());
            switch (renamed.value()) {
            case Renamed::Moved:
                return Result<Placed>(Placed{target.filePath(name), kind});
            case Renamed::TargetTaken:
                break;
            case Renamed::NameRefused:
                refused = true;
                break;
            }
            // Names taken all the way to maxNumber end the move instead of trying the next stem,
            // naming the first and last names tried.
            if (!refused && number == maxNumber)
                return failure(
                    QStringLiteral("every name from \"%1\" to \"%2\" is taken")
                        .arg(fittedFileName(candidate, 1, extension, maxNameLength),
                             fittedFileName(candidate, maxNumber, extension, maxNameLength)));
        }
    }
    // Reached only when every stem was refused.
    return failure(QStringLiteral("the disk does not accept the video's title, nor \"%1\", as a file name")
                                       .arg(fittedFileName(shortStem(), 1, extension, maxNameLength)));
}

} // namespace FilePlacement
