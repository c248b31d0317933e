/*
 * Reads both limits from this system: PATH_MAX for paths, and this process's file-size resource
 * limit for files.
 */
#include "disklimits.h"

#include <climits>

#include <sys/resource.h>

namespace DiskLimits {

int longestPath()
{
    // PATH_MAX counts the terminating zero.
    return PATH_MAX - 1;
}

std::optional<qint64> largestFile()
{
    rlimit limit{};
    // A failed query counts as no limit, the same as an unlimited one.
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return static_cast<qint64>(limit.rlim_cur);
}

} // namespace DiskLimits
