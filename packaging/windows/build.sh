#!/bin/sh
# Builds Clipwarden's Windows x86-64 program folder on Debian 12, with MinGW-w64, zips it and
# makes its installer:
#   packaging/windows/build.sh           build-win/dist/, build-win/clipwarden-<version>-win64.zip
#                                        and build-win/clipwarden-<version>-win64-setup.exe
#   packaging/windows/build.sh --check   the same, then the test suite and the installer under Wine
#   packaging/windows/build.sh --check-only   only those checks, in the build made before
#   packaging/windows/build.sh --check-installer   the installer made again from the program
#                                        folder built before, and only its check
#
# Qt, libarchive and FFmpeg for Windows are built once, from Debian's own source packages, into
# $CLIPWARDEN_WIN_CACHE (default ~/.cache/clipwarden) and reused later. The first Qt build took
# 25 minutes on two shared cores; with it cached, the program builds in about two.
# Not part of ./test.sh or CI.
set -eu

here=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd)
root_dir=$(CDPATH= cd -- "$here/../.." && pwd)
build_dir="$root_dir/build-win"
cache=${CLIPWARDEN_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/clipwarden}
toolchain="$here/mingw64.cmake"
triple=x86_64-w64-mingw32
jobs=2
# The machine is shared: the long builds yield to everything else.
slow="nice -n 10"

build=yes
installer=no
check=no
check_installer=no
for argument in "$@"; do
    case $argument in
        --check) check=yes; check_installer=yes ;;
        --check-only) check=yes; check_installer=yes; build=no ;;
        --check-installer) installer=yes; check_installer=yes; build=no ;;
        *) echo "usage: $0 [--check | --check-only | --check-installer]" >&2; exit 2 ;;
    esac
done

log() { printf '== %s\n' "$*"; }

# --- Packages from Debian ----------------------------------------------------------------------
# What the Linux build needs (its Qt's moc, rcc and uic serve the cross build too), and beyond it
# the cross compiler, Wine for the checks (and a font for them), Ninja, and xz for the sources.
"$root_dir/scripts/setup.sh" --no-build g++-mingw-w64-x86-64-posix wine wine64 fonts-wine ninja-build xz-utils

# --- Debian source packages, through a list of our own -----------------------------------------
# The system's apt sources stay untouched: apt reads a deb-src list, and keeps its index, in the
# cache folder. The index is fetched once, so later runs pick the same versions and need no network;
# remove $cache/apt to learn newer ones.
apt_dir="$cache/apt"
apt_options="-o Dir::Etc::SourceList=$apt_dir/sources.list -o Dir::Etc::SourceParts=$apt_dir/parts"
apt_options="$apt_options -o Dir::State::Lists=$apt_dir/lists -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache="
apt_ready=no
# As root, apt would hand the downloads to its own user, who cannot write into our folder.
[ "$(id -u)" -eq 0 ] && apt_options="$apt_options -o APT::Sandbox::User=root"

private_apt() {
    # shellcheck disable=SC2086 # the options are words
    apt-get $apt_options "$@"
}

prepare_apt() {
    [ "$apt_ready" = yes ] && return
    apt_ready=yes
    ls "$apt_dir/lists/"*Sources* >/dev/null 2>&1 && return
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/parts"
    keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    cat > "$apt_dir/sources.list" <<EOF
deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename main
deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security $codename-security main
EOF
    private_apt update
}

# The version of a source package to build: the one this machine has installed from it (through
# the named binary package), which the archive surely still serves; else the newest in our list.
source_version() {
    installed=$(dpkg-query -W -f='${source:Version}' "$2" 2>/dev/null || true)
    if [ -n "$installed" ]; then
        echo "$installed"
        return
    fi
    # shellcheck disable=SC2086
    apt-cache $apt_options showsrc "$1" | sed -n 's/^Version: //p' | sort -V | tail -n 1
}

# Unpacks (with Debian's patches applied) a source package at a version, once; prints its folder.
unpack_source() {
    package=$1 version=$2
    into="$cache/src/$package-${version#*:}"
    if [ ! -f "$into/.unpacked" ]; then
        rm -rf "$into"
        mkdir -p "$into"
        (cd "$into" && private_apt source "$package=$version") >&2
        touch "$into/.unpacked"
    fi
    find "$into" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

# The Linux Qt's CMake packages, which a cross build of and with Qt takes its tools from.
host_qt="-DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake"

cmake_cross() {
    $slow cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release "$@"
}

# --- zlib and libarchive for Windows -----------------------------------------------------------
# Debian ships neither for MinGW. libarchive unpacks the fetched tools' archives: yt-dlp's zip,
# whose entries are deflated, and Deno's gzip-compressed tar from the npm registry; zlib serves
# both (linked statically into libarchive.dll), and nothing else goes in. (ENABLE_TAR is the bsdtar
# program, not the library's tar reader.)
build_libarchive() {
    prepare_apt
    zlib_version=$(source_version zlib zlib1g)
    archive_version=$(source_version libarchive libarchive13)
    archive_prefix="$cache/libarchive-$archive_version-zlib-${zlib_version#*:}-mingw64"
    [ -f "$archive_prefix/.complete" ] && return

    log "Building zlib $zlib_version and libarchive $archive_version for Windows into $archive_prefix"
    rm -rf "$archive_prefix"
    work="$cache/build/libarchive"
    rm -rf "$work"

    zlib_src=$(unpack_source zlib "$zlib_version")
    cmake_cross -S "$zlib_src" -B "$work/zlib" -DCMAKE_INSTALL_PREFIX="$archive_prefix" -DBUILD_SHARED_LIBS=OFF
    $slow cmake --build "$work/zlib" -j "$jobs" --target zlibstatic
    mkdir -p "$archive_prefix/lib" "$archive_prefix/include"
    cp "$work/zlib/libzlibstatic.a" "$archive_prefix/lib/"
    cp "$zlib_src/zlib.h" "$work/zlib/zconf.h" "$archive_prefix/include/"

    archive_src=$(unpack_source libarchive "$archive_version")
    # Whether zlib wants ZLIB_WINAPI is learnt by running a test program, which a cross build
    # cannot (CMake 3.25 even crashes trying). Ours was built without it: the answer is given,
    # for the very library the check would have used.
    cmake_cross -S "$archive_src" -B "$work/libarchive" -DCMAKE_INSTALL_PREFIX="$archive_prefix" \
        -DCLIPWARDEN_WIN_PREFIXES="$archive_prefix" \
        -DZLIB_INCLUDE_DIR="$archive_prefix/include" -DZLIB_LIBRARY="$archive_prefix/lib/libzlibstatic.a" \
        -DZLIB_WINAPI=OFF -DZLIB_WINAPI_WITH_LIB="$archive_prefix/lib/libzlibstatic.a" \
        -DENABLE_ZLIB=ON -DENABLE_BZip2=OFF -DENABLE_LZMA=OFF -DENABLE_LZ4=OFF -DENABLE_LZO=OFF \
        -DENABLE_ZSTD=OFF -DENABLE_LIBB2=OFF -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF \
        -DENABLE_NETTLE=OFF -DENABLE_CNG=OFF -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF \
        -DENABLE_PCREPOSIX=OFF -DENABLE_LibGCC=OFF -DENABLE_ICONV=OFF -DENABLE_ACL=OFF \
        -DENABLE_XATTR=OFF -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_TEST=OFF
    # Only the DLL: a static libarchive would need LIBARCHIVE_STATIC defined in every user.
    $slow cmake --build "$work/libarchive" -j "$jobs" --target archive
    mkdir -p "$archive_prefix/bin"
    cp "$work/libarchive/bin/libarchive.dll" "$archive_prefix/bin/"
    cp "$work/libarchive/libarchive/libarchive.dll.a" "$archive_prefix/lib/"
    cp "$archive_src/libarchive/archive.h" "$archive_src/libarchive/archive_entry.h" "$archive_prefix/include/"
    rm -rf "$work"
    touch "$archive_prefix/.complete"
}

. "$here/rnp.sh"

# --- Qt for Windows ----------------------------------------------------------------------------
# From Debian's qt6-base at the version of the Linux Qt on this machine, whose tools it uses.
build_qt() {
    qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
    qt_prefix="$cache/qt-$qt_version-mingw64"
    [ -f "$qt_prefix/.complete" ] && return

    prepare_apt
    log "Building Qt $qt_version for Windows into $qt_prefix (about 40 minutes the first time)"
    qt_src=$(unpack_source qt6-base "$qt_version")
    work="$cache/build/qt"
    rm -rf "$work" "$qt_prefix"
    # Only what Clipwarden needs. Debian's +dfsg source has no src/3rdparty/wintab, so tablet
    # input is off. OpenGL is off as an input ("no"), which also ends dynamic OpenGL; DirectWrite 3
    # and Direct2D are off, so fonts come from GDI. FreeType (bundled) is on for the offscreen
    # platform the tests run on.
    cmake_cross -S "$qt_src" -B "$work" -DCMAKE_INSTALL_PREFIX="$qt_prefix" \
        -DCLIPWARDEN_WIN_PREFIXES="$qt_prefix" $host_qt \
        -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
        -DFEATURE_pkg_config=OFF \
        -DFEATURE_gui=ON -DFEATURE_widgets=ON -DFEATURE_network=ON -DFEATURE_testlib=ON \
        -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF -DFEATURE_printsupport=OFF \
        -DFEATURE_concurrent=OFF -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF \
        -DFEATURE_icu=OFF -DFEATURE_openssl=OFF -DINPUT_openssl=no -DFEATURE_schannel=ON \
        -DFEATURE_tabletevent=OFF -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF \
        -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF -DFEATURE_harfbuzz=ON \
        -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF \
        -DFEATURE_system_jpeg=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF \
        -DFEATURE_zstd=OFF -DFEATURE_brotli=OFF -DFEATURE_gssapi=OFF -DFEATURE_libproxy=OFF \
        -DFEATURE_androiddeployqt=OFF
    $slow cmake --build "$work" -j "$jobs"
    $slow cmake --install "$work"
    rm -rf "$work"
    touch "$qt_prefix/.complete"
}

# --- FFmpeg and LAME for Windows ---------------------------------------------------------------
. "$here/ffmpeg.sh"

# --- The installer -----------------------------------------------------------------------------
. "$here/installer.sh"

# --- The program folder ------------------------------------------------------------------------
# The DLLs a PE file imports, by name.
imports_of() {
    "$triple-objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'
}

# Where a DLL that is ours to ship lives; nothing for the system's own (KERNEL32.dll, ...).
dll_path() {
    for dir in "$qt_prefix/bin" "$archive_prefix/bin" "$rnp_prefix/bin"; do
        found=$(find "$dir" -maxdepth 1 -iname "$1" | head -n 1)
        [ -n "$found" ] && { echo "$found"; return; }
    done
    # MinGW's own runtime (libstdc++, libgcc, winpthread): where the compiler finds it.
    found=$("$triple-g++-posix" -print-file-name="$1")
    [ "$found" != "$1" ] && [ -f "$found" ] && echo "$found"
    return 0
}

lay_out() {
    dist="$build_dir/dist"
    # Only Windows files go in: the build's own layout step adds the pictures.
    for plugin in platforms/qwindows.dll styles/qwindowsvistastyle.dll tls/qschannelbackend.dll; do
        mkdir -p "$dist/$(dirname "$plugin")"
        cp "$qt_prefix/plugins/$plugin" "$dist/$plugin"
    done
    lay_out_ffmpeg "$dist/_internal"
    # Every DLL the executable, the plugins and the tool-update module (_internal/) import, and
    # what those import in turn, beside the executable: Windows looks there for the module's too.
    todo=$(cd "$dist" && find . -name '*.exe' -o -name '*.dll')
    seen=""
    while [ -n "$todo" ]; do
        next=""
        for file in $todo; do
            for dll in $(imports_of "$dist/$file"); do
                case " $seen " in *" $dll "*) continue ;; esac
                seen="$seen $dll"
                source=$(dll_path "$dll")
                [ -n "$source" ] || continue
                cp "$source" "$dist/"
                next="$next $(basename "$source")"
            done
        done
        todo=$next
    done
    # Not the tool-update module: the program loads it only as built, by its digest (it is linked
    # stripped already).
    find "$dist" \( -name '*.exe' -o -name '*.dll' \) ! -name 'clipwarden-toolupdate.dll' \
        -exec "$triple-strip" --strip-unneeded {} +
}

build_program() {
    log "Building Clipwarden for Windows in $build_dir"
    rm -rf "$build_dir/dist"
    cmake_cross -S "$root_dir" -B "$build_dir" \
        -DCLIPWARDEN_WIN_PREFIXES="$qt_prefix;$archive_prefix;$rnp_prefix" $host_qt \
        -DCMAKE_PREFIX_PATH="$qt_prefix;$archive_prefix;$rnp_prefix" \
        -DCMAKE_CROSSCOMPILING_EMULATOR=wine
    $slow cmake --build "$build_dir" -j "$jobs"
    lay_out

    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
    name="clipwarden-$version-win64"
    rm -rf "$build_dir/package" "$build_dir/$name.zip"
    mkdir -p "$build_dir/package"
    cp -R "$build_dir/dist" "$build_dir/package/$name"
    (cd "$build_dir/package" && cmake -E tar cf "../$name.zip" --format=zip "$name")
    rm -rf "$build_dir/package"
    log "$build_dir/$name.zip: $(du -sh "$build_dir/dist" | cut -f1) unpacked"
}

# --- The checks under Wine ---------------------------------------------------------------------
run_checks() {
    [ -f "$build_dir/CMakeCache.txt" ] || { echo "Build first: $0" >&2; exit 1; }
    # A Wine prefix of the checks' own; the tests find the DLLs through WINEPATH.
    WINEPREFIX="$cache/wine-checks"
    WINEDEBUG=-all
    export WINEPREFIX WINEDEBUG
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        log "Creating the Wine prefix $WINEPREFIX"
        wineboot --init
    fi
    # Wine hands no QT_* variable of Linux on to Windows programs, so these come from the
    # prefix's registry: the platform the tests run on; its plugin, which the program folder
    # (whose Qt the tests that start the program use) does not ship; the fonts it draws with
    # (Liberation, with Arial's metrics, as on Linux); and Qt Test's output on stdout (on
    # Windows it goes to the debugger's log unless told otherwise), which ctest reads.
    # Qt Test's own limit per test function (five minutes) is ctest's to set here: Wine makes and
    # removes files slowly, and the largest archive alone can take longer on a busy machine.
    for setting in "QT_QPA_PLATFORM=offscreen" "QT_PLUGIN_PATH=Z:$qt_prefix/plugins" \
                   "QT_QPA_FONTDIR=Z:/usr/share/fonts/truetype/liberation" "QT_FORCE_STDERR_LOGGING=1" \
                   "QTEST_FUNCTION_TIMEOUT=900000"; do
        wine reg add 'HKCU\Environment' /v "${setting%%=*}" /t REG_SZ /d "${setting#*=}" /f >/dev/null
    done
    wineserver --wait
    runtime=$(dirname "$("$triple-g++-posix" -print-file-name=libstdc++-6.dll)")
    pthread=$(dirname "$("$triple-g++-posix" -print-file-name=libwinpthread-1.dll)")
    WINEPATH="Z:$qt_prefix/bin;Z:$archive_prefix/bin;Z:$rnp_prefix/bin;Z:$runtime;Z:$pthread"
    export WINEPATH
    log "Running the tests under Wine"
    ctest --test-dir "$build_dir" --output-on-failure -j 1
}

build_libarchive
build_rnp
build_qt
build_ffmpeg
if [ "$build" = yes ]; then
    build_program
    build_installer
elif [ "$installer" = yes ]; then
    [ -f "$build_dir/dist/clipwarden.exe" ] || { echo "Build first: $0" >&2; exit 1; }
    build_installer
fi
[ "$check" = no ] || run_checks
[ "$check_installer" = no ] || check_installer
