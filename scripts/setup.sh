#!/bin/sh
# Shared set-up of ./run.sh and ./test.sh: installs what is missing from Debian's packages, then
# configures and builds everything, or only the targets named with --target=NAME (with what they
# need); building the program lays out the program folder build/dist/.
# Plain POSIX sh: it must work on a machine that has nothing but the shell and apt-get yet.
set -eu

root_dir=$(CDPATH= cd -- "$(dirname -- "$0")/.." && pwd)
build_dir="$root_dir/build"

# Further packages may be named as arguments (the sanitizer and fuzz steps want clang); with
# --no-build, set-up ends once the packages are there.
build=yes
targets=""
extra_packages=""
for argument in "$@"; do
    case $argument in
        --no-build) build=no ;;
        --target=*) targets="$targets ${argument#--target=}" ;;
        *) extra_packages="$extra_packages $argument" ;;
    esac
done

# Compiler and build tools, Qt, libarchive (unpacks fetched tools), RNP (checks the signature of
# a fetched yt-dlp), OpenSSL's libcrypto (checks the npm registry's signature of a fetched Deno),
# fontconfig's headers (the window asks fontconfig for the font that stands for
# Arial), the two outside programs (and mutagen, with which yt-dlp puts a cover into an MP4), and
# a font with Arial's metrics; then the validators of the desktop entry and metadata, dpkg-dev and
# file, which cpack needs for the package, and openssl, whose program makes the tests' certificate
# (and whose library is Qt's TLS). Whatever the suite
# runs that a bare system lacks is named here, even where another package happens to bring it:
# scripts/check-bare-system.sh makes sure.
packages="g++ make cmake qt6-base-dev libarchive-dev librnp-dev libssl-dev libfontconfig-dev yt-dlp python3-mutagen ffmpeg fonts-liberation"
packages="$packages desktop-file-utils appstream dpkg-dev file openssl"
# The session bus the test of "Show in Folder" runs for its stand-in file manager.
packages="$packages dbus-daemon"
# The disks a user saves to that Linux mounts through FUSE (FAT, exFAT, NTFS), made and mounted by
# the tests where they run as root.
packages="$packages dosfstools fusefat exfatprogs exfat-fuse ntfs-3g$extra_packages"

missing=""
for package in $packages; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done

if [ -n "$missing" ]; then
    echo "Installing:$missing"
    if [ "$(id -u)" -eq 0 ]; then
        as_root=""
    elif command -v sudo >/dev/null 2>&1; then
        as_root="sudo"
    else
        echo "These packages are missing and neither root nor sudo is available:$missing" >&2
        exit 1
    fi
    # Another apt (an unattended upgrade, a second set-up) may hold the lock for a while: wait up to
    # ten minutes for it rather than fail at once.
    lock_wait=600
    # Debian 12's apt-get update ignores the timeout for the package lists' lock, so it is tried
    # again while that lock is held; any other failure ends the set-up at once.
    errors=$(mktemp)
    waited=0
    while ! $as_root env LC_ALL=C apt-get -o DPkg::Lock::Timeout=$lock_wait update 2>"$errors"; do
        cat "$errors" >&2
        if ! grep -q "Could not get lock" "$errors" || [ "$waited" -ge "$lock_wait" ]; then
            rm -f "$errors"
            exit 1
        fi
        echo "Another apt holds its lock; trying again in 5 s."
        sleep 5
        waited=$((waited + 5))
    done
    cat "$errors" >&2
    rm -f "$errors"
    # shellcheck disable=SC2086 # one word per package
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=$lock_wait install -y $missing
fi

[ "$build" = yes ] || exit 0

cmake -S "$root_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release
if [ -n "$targets" ]; then
    # shellcheck disable=SC2086 # one word per target
    cmake --build "$build_dir" -j2 --target $targets
else
    cmake --build "$build_dir" -j2
fi
