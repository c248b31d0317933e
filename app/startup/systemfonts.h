#pragma once

#include <QString>

// The system's fonts, seen below Qt. None of these functions touches QFont or QFontDatabase,
// which belong to the GUI thread: each may run on any thread, also before QApplication exists.

// Whether there is a font configuration to load ahead: where Qt reads fonts through fontconfig
// (Linux). Elsewhere (Windows) Qt asks the system itself, with nothing to load.
bool hasFontConfigurationToLoad();

// Loads the system's font configuration where Qt reads fonts through fontconfig (Linux), so
// that Qt finds it loaded when it lists the fonts; elsewhere does nothing.
void loadFontConfiguration();

// The installed family that stands for family on this system: family itself where it is
// installed, or where Qt asks the system for no substitute (Windows); else the family that
// fontconfig puts in its place ("Liberation Sans" for "Arial" on Debian), or family where
// fontconfig finds none. Asking Qt for the result spares it a search for a substitute of its
// own each time a font of that family is resolved.
QString installedFamilyFor(const QString &family);
