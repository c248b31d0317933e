#!/bin/sh
# The same set-up as ./run.sh, then the whole test suite. No test needs a display or the network.
set -eu
root_dir=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd)
"$root_dir/scripts/setup.sh"
cd "$root_dir/build"
exec ctest --output-on-failure -j2
