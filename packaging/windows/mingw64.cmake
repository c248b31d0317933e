# Cross-compiles for Windows x86-64 with Debian's MinGW-w64 (the posix thread model, which
# C++20's <thread> and <mutex> need).
#
# CLIPWARDEN_WIN_PREFIXES: the folders holding libraries built for Windows (Qt, libarchive, ...).
# Libraries, headers and packages are looked up only there and in MinGW's own tree, never among
# the Linux ones in /usr; programs are looked up on this machine, where the build runs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

# try_compile() projects read this file again: hand the prefixes on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CLIPWARDEN_WIN_PREFIXES)
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple} ${CLIPWARDEN_WIN_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
