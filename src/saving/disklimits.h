#pragma once

#include <optional>

#include <QtGlobal>

// What the system allows a saved file beyond its name: how long its whole path may be, and how
// large the file may grow. One table per platform, in disklimits_unix.cpp and disklimits_win.cpp.
namespace DiskLimits {

// The longest whole path that every program can open, measured as file names are on this
// platform (see FilePlacement::NameMeasure): a file saved under a longer one could not be opened
// by the user's other programs.
int longestPath();

// The largest file this process and the programs it starts may write (the file size limit a shell
// or a service set), or nothing where none is set.
std::optional<qint64> largestFile();

} // namespace DiskLimits
