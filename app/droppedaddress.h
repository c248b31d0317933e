#pragma once

#include <QString>

class QMimeData;

// The address that something dragged onto the window carries: its first link that is not a file
// on this computer, or else its text. Empty where it carries neither, or only blanks, or only
// local files and folders, which are no web address: such a drop is refused. The text is taken
// as it stands; what becomes of it is the address field's alone.
QString droppedAddress(const QMimeData *dragged);
