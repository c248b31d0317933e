#!/bin/sh
# Sets everything up on a fresh Debian machine, builds the program, and starts Clipwarden from its
# program folder. Only the program: the tests are ./test.sh's to build, so the window opens sooner.
set -eu
root_dir=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd)
# The executable brings what it needs with it: the program folder and the process guard in it.
"$root_dir/scripts/setup.sh" --target=clipwarden --target=clipwarden_dist
# Every relative path the program uses is resolved against its working directory.
cd "$root_dir/build/dist"
exec ./clipwarden
