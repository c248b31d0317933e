#include "fileplacement.h"

#include <QDir>
#include <QSet>
#include <QTextBoundaryFinder>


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
    return reserved.contains(stem.section(u'.', 0, 0).trimmed().toUpper());
}

qsizetype measured(const QString &name, NameMeasure measure)
{
    return measure == NameMeasure::Utf16Units ? name.size() : name.toUtf8().size();
}

QString withoutTrailingDotsAndSpaces(QString text)
{
    while (!text.isEmpty() && (text.back() == u'.' || text.back().isSpace()))
        text.chop(1);
    return text;
}

} // namespace

QString fileStem(const QString &title)
{
    QString stem;
    stem.reserve(title.size());
    for (const QChar c : title) {
        if (c == u'\n' || c == u'\r' || c == u'\t')
            stem += u' ';
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            continue;
        else if (QStringView(u"\"*:<>?|/\\").contains(c))
            stem += lookAlike(c);
        else
            stem += c;
    }
    // A leading dot hides the file; Windows drops trailing dots and spaces on its own.
    qsizetype start = 0;
    while (start < stem.size() && (stem.at(start) == u'.' || stem.at(start).isSpace()))
        ++start;
    stem = withoutTrailingDotsAndSpaces(stem.mid(start));
    if (stem.isEmpty())
        return QStringLiteral("video");
    if (isReservedDeviceName(stem))
        stem.prepend(u'_');
    return stem;
}

QString fittedFileName(const QString &stem, int number, const QString &extension, int maxLength,
                       NameMeasure measure)
{
    QString suffix;
    if (number >= 2)
        suffix = QStringLiteral(" (%1)").arg(number);
    if (!extension.isEmpty())
        suffix += u'.' + extension;

    QString shortened = stem;
    if (measured(shortened + suffix, measure) <= maxLength)
        return shortened + suffix;

    // Cut whole characters (grapheme clusters) from the end, never half of one.
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, shortened);
    boundaries.toEnd();
    while (!shortened.isEmpty() && measured(shortened + suffix, measure) > maxLength) {
        const qsizetype previous = boundaries.toPreviousBoundary();
        shortened.truncate(previous > 0 ? previous : 0);
    }
    shortened = withoutTrailingDotsAndSpaces(shortened);
    return (shortened.isEmpty() ? QStringLiteral("video") : shortened) + suffix;
}

Result<QString> moveWithoutReplacing(const QString &source, const QString &folder, const QString &stem,
                                     const QString &extension, Rename rename)
{
    const QDir target(folder);
    for (int number = 1; number <= maxNumber; ++number) {
        const QString path = target.filePath(fittedFileName(stem, number, extension));
        const Result<Renamed> renamed = rename(source, path);
        if (!renamed)
            return Result<QString>::failure(renamed.reason());
        if (renamed.value() == Renamed::Moved)
            return Result<QString>(path);
    }
    return Result<QString>::failure(QStringLiteral("every name from \"%1\" to \"%2\" is taken")
                                        .arg(fittedFileName(stem, 1, extension), fittedFileName(stem, maxNumber, extension)));
}

} // namespace FilePlacement
