#!/bin/sh
# Sets everything up on a fresh Debian machine, builds, and starts Clipwarden from its program folder.
set -eu
root_dir=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd)
"$root_dir/scripts/setup.sh"
# Every relative path the program uses is resolved against its working directory.
cd "$root_dir/build/dist"
exec ./clipwarden
