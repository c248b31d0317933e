#include "disklimits.h"

#include <windows.h>

namespace DiskLimits {

int longestPath()
{
    // Where the system takes long paths (Windows 10 and later, with LongPathsEnabled set, for a
    // program whose manifest says it is aware), so do its programs; otherwise a path ends at
    // MAX_PATH, which counts the terminating zero, for yt-dlp and the user's other programs alike.
    using AreLongPathsEnabled = BOOLEAN(WINAPI *)();
    const auto enabled = reinterpret_cast<AreLongPathsEnabled>(
        ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlAreLongPathsEnabled"));
    return enabled && enabled() ? 32767 - 1 : MAX_PATH - 1;
}

std::optional<qint64> largestFile()
{
    return std::nullopt;
}

} // namespace DiskLimits
