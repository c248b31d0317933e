#include "shownpath.h"

#include <QDir>

QString shownPath(const QString &path)
{
    const QString native = QDir::toNativeSeparators(path);
    if (native.size() <= longestShownPath)
        return native;
    // The start names the disk and the outer folders, the end the folder or file itself.
    const qsizetype head = longestShownPath / 3;
    qsizetype tail = longestShownPath - head - 1;
    // Never half of a surrogate pair at either cut.
    qsizetype headEnd = head;
    if (native.at(headEnd - 1).isHighSurrogate())
        --headEnd;
    qsizetype tailStart = native.size() - tail;
    if (native.at(tailStart).isLowSurrogate())
        ++tailStart;
    return native.left(headEnd) + QChar(0x2026) + native.mid(tailStart);
}
