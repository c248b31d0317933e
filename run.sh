#!/bin/sh
# Sets everything up on a fresh Debian machine, builds the program, and starts Clipwarden. Only the
# program: the tests are ./test.sh's to build, so the window opens sooner.
set -eu
root_dir=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd)
# The executable brings what it needs with it: the program folder and the process guard in it.
"$root_dir/scripts/setup.sh" --target=clipwarden --target=clipwarden_dist
# As from the desktop's menu: a relative save folder is one in the home folder. The program finds
# its own files beside itself.
cd "${HOME:-/}"
exec "$root_dir/build/dist/clipwarden"
