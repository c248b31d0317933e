#pragma once

#include <QStringView>

// One or more of the digits 0-9, and nothing else. Version numbers are ASCII, whatever else a
// Unicode digit class would take.
inline bool isAsciiNumber(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}
