#!/bin/sh
# Runs each libFuzzer target in fuzz/ for a bounded time (FUZZ_SECONDS, 60 by default), starting
# from the seed lines committed under fuzz/corpus/. A crash, a sanitizer report (undefined
# behaviour included) or a broken promise of the code under test fails this step.
# Builds with clang into build-fuzz/; what the runs find stays there, the seeds are left alone.
# Plain POSIX sh, like scripts/setup.sh.
set -eu

root_dir=$(CDPATH= cd -- "$(dirname -- "$0")/.." && pwd)
build_dir="$root_dir/build-fuzz"
seconds=${FUZZ_SECONDS:-60}

"$root_dir/scripts/setup.sh" --no-build clang libclang-rt-14-dev

cmake -S "$root_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DCLIPWARDEN_FUZZ=ON
cmake --build "$build_dir" -j2 --target fuzz_ytdlpoutput fuzz_ytdlpversion

export UBSAN_OPTIONS="print_stacktrace=1"
for target in ytdlpoutput ytdlpversion; do
    found="$build_dir/corpus/$target"
    artifacts="$build_dir/artifacts/$target"
    mkdir -p "$found" "$artifacts"
    echo "Fuzzing $target for $seconds s"
    # New inputs go into the first folder only.
    "$build_dir/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$found" "$root_dir/fuzz/corpus/$target"
done
echo "Fuzzing found nothing."
