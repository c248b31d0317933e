#pragma once

#include <QString>

#include "result.h"

// Puts a verified tool (a file or a folder) at fresh into the place of the one at target, so that
// at every moment one complete tool is there, old or new. Where target existed, fresh names the
// old tool afterwards and the caller removes it; where it did not, fresh is gone. Calling it again
// with the same two paths undoes it. Both paths must be on one file system. On failure, both
// paths are as they were, and the reason is a sentence that names them.
Result<> swapTool(const QString &fresh, const QString &target);
