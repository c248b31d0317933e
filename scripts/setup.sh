#!/bin/sh
# Shared set-up of ./run.sh and ./test.sh: installs what is missing from Debian's packages, then
# configures and builds, which also lays out the program folder build/dist/.
# Plain POSIX sh: it must work on a machine that has nothing but the shell and apt-get yet.
set -eu

root_dir=$(CDPATH= cd -- "$(dirname -- "$0")/.." && pwd)
build_dir="$root_dir/build"

# Compiler and build tools, Qt, libarchive (unpacks fetched tools), the two outside programs, and a
# font with Arial's metrics.
packages="g++ make cmake qt6-base-dev libarchive-dev yt-dlp ffmpeg fonts-liberation"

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

cmake -S "$root_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" -j2
