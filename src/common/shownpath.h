#pragma once

#include <QString>

// A path as the user reads it in a sentence: the platform's separators, and where it is very long
// (a folder nested deep, a title near the name limit), its middle left out, so that a box stays
// readable and its first and last folders still say which place is meant.
QString shownPath(const QString &path);

// The longest path shownPath() gives in full, in characters.
constexpr qsizetype longestShownPath = 120;
