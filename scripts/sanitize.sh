#!/bin/sh
# The whole test suite again, built with g++ under AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/. Any report fails this step: one in a test program stops it at once, and one in
# a program a test starts (the stand-in yt-dlp, the window) is written to a log, which fails the
# step even where that test passed. Qt is not instrumented; scripts/lsan.supp lists the leaks of
# outside libraries that are ignored, and why. Plain POSIX sh, like scripts/setup.sh.
set -eu

root_dir=$(CDPATH= cd -- "$(dirname -- "$0")/.." && pwd)
build_dir="$root_dir/build-asan"
reports="$build_dir/sanitizer-reports"

"$root_dir/scripts/setup.sh" --no-build

# g++: clang 14 cannot compile the std::expected of this system's C++ library. float-cast-overflow,
# the check for an out-of-range float to integer, is not part of g++'s "undefined" and is named on
# its own.
flags="-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S "$root_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=g++ -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags"
cmake --build "$build_dir" -j2

rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:log_path=$reports/report"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/report"
export LSAN_OPTIONS="suppressions=$root_dir/scripts/lsan.supp:print_suppressions=0"

status=0
(cd "$build_dir" && ctest --output-on-failure -j2) || status=$?

for report in "$reports"/*; do
    [ -e "$report" ] || continue
    echo "Sanitizer report $report:" >&2
    cat "$report" >&2
    status=1
done
if [ "$status" -ne 0 ]; then
    echo "The sanitizer build failed." >&2
    exit "$status"
fi
echo "The sanitizer build passed without a report."
