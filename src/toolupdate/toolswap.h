#pragma once

#include <QString>

// Puts a verified tool (a file or a folder) at fresh into the place of the one at target, so that
// at every moment one complete tool is there, old or new. Where target existed, fresh names the
// old tool afterwards and the caller removes it; where it did not, fresh is gone. Calling it again
// with the same two paths undoes it. Both paths must be on one file system. Returns an empty text
// on success, otherwise the reason, with both paths as they were.
QString swapTool(const QString &fresh, const QString &target);
