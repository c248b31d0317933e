#pragma once

#include <QFile>
#include <QStringList>

// The names of the entries that the central directory of the zip archive open in file marks as
// pipes by their Unix mode. libarchive reads such an entry as a plain file (Info-ZIP once stored
// the pipes it read from that way), while it reports devices and sockets as they are, so only the
// directory itself tells. Empty where the directory cannot be found (libarchive then reports the
// damage). Leaves file's position anywhere.
QStringList zipPipeEntries(QFile &file);
