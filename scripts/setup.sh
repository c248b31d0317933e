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

# Compiler and build tools, Qt, libarchive (unpacks fetched tools), the two outside programs, and a
# font with Arial's metrics; then the validators of the desktop entry and metadata, and dpkg-dev,
# which cpack needs for the package.
packages="g++ make cmake qt6-base-dev libarchive-dev yt-dlp ffmpeg fonts-liberation"
packages="$packages desktop-file-utils appstream dpkg-dev$extra_packages"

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
    $as_root apt-get update
    # shellcheck disable=SC2086 # one word per package
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y $missing
fi

[ "$build" = yes ] || exit 0

cmake -S "$root_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release
if [ -n "$targets" ]; then
    # shellcheck disable=SC2086 # one word per target
    cmake --build "$build_dir" -j2 --target $targets
else
    cmake --build "$build_dir" -j2
fi
