#include "systemfonts.h"

#include <fontconfig/fontconfig.h>

// fontconfig has been thread-safe since 2.11 (Debian 12 ships 2.14): FcInit() beside Qt's own
// use of it is safe, and whichever comes second finds the configuration loaded.

bool hasFontConfigurationToLoad()
{
    return true;
}

void loadFontConfiguration()
{
    FcInit();
}

QString installedFamilyFor(const QString &family)
{
    // The match Qt's fontconfig database makes for a family it does not have: the pattern with
    // the configuration's substitutions (Arial -> Liberation Sans) and defaults, then the best font.
    FcPattern *pattern = FcPatternCreate();
    const QByteArray name = family.toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(name.constData()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    QString installed = family;
    FcChar8 *matched = nullptr;
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &matched) == FcResultMatch)
        installed = QString::fromUtf8(reinterpret_cast<const char *>(matched));
    if (match)
        FcPatternDestroy(match);
    return installed;
}
