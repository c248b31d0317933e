#pragma once

#include <QString>

#include "result.h"

// The absolute path of the folder that holds the running executable, with '/' separators.
// Unlike QCoreApplication::applicationDirPath() it needs no QCoreApplication: it may be called
// before one exists and from any thread. Fails only where the system does not tell.
Result<QString> programFolder();
