#include "disklimits.h"

#include <windows.h>

namespace DiskLimits {

int longestPath()
{
    // MAX_PATH counts the terminating zero.
    return MAX_PATH - 1;
}

std::optional<qint64> largestFile()
{
    return std::nullopt;
}

} // namespace DiskLimits
