#include "systemfonts.h"

// Qt reads the fonts on Windows from the system itself, with nothing to load ahead; Arial is
// part of every Windows.

bool hasFontConfigurationToLoad()
{
    return false;
}

void loadFontConfiguration()
{
}

QString installedFamilyFor(const QString &family)
{
    return family;
}
