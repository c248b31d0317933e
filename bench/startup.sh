# Sourced by bench/run: the program's start-up and memory against a bare Qt window of the same
# size (bench/bare_window_probe), on a private Xvfb. Needs from bench/run: say, die, median,
# wait_until_quiet, yes_no, $work, $dist_dir, $bench_bin, $startup_pairs, $memory_runs. Sets
# what print_startup_results writes.

mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
export QT_QPA_PLATFORM=xcb
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
i=0
while [ ! -s "$work/display" ]; do
    i=$((i + 1))
    [ $i -le 200 ] || die "Xvfb did not start: $(cat "$work/xvfb.log")"
    sleep 0.05
done
export DISPLAY=":$(head -n 1 "$work/display")"

cd "$dist_dir"
program_probe="$bench_bin/startup_probe"
bare_probe="$bench_bin/bare_window_probe"

# One run of a probe, once the machine is quiet: "milliseconds-to-first-paint peak-kB". Xvfb
# spends some 30 ms tidying up after each client that leaves, and a client that connects
# meanwhile waits for it; the pause keeps that out of both.
probe_once() {
    wait_until_quiet
    sleep 0.2
    "$1" </dev/null >"$work/one" || die "$1 failed"
}

say "Start-up: $startup_pairs pairs of startup_probe and bare_window_probe, order alternating"
for i in 1 2 3; do "$program_probe" >/dev/null; "$bare_probe" >/dev/null; done
: >"$work/pairs"
i=0
while [ $i -lt "$startup_pairs" ]; do
    i=$((i + 1))
    if [ $((i % 2)) -eq 1 ]; then
        probe_once "$program_probe"; p=$(cat "$work/one")
        probe_once "$bare_probe"; b=$(cat "$work/one")
    else
        probe_once "$bare_probe"; b=$(cat "$work/one")
        probe_once "$program_probe"; p=$(cat "$work/one")
    fi
    echo "$p $b" >>"$work/pairs"
done
startup_ms=$(awk '{ print $1 }' "$work/pairs" | median)
bare_ms=$(awk '{ print $3 }' "$work/pairs" | median)
startup_ratio=$(awk '{ print $1 / $3 }' "$work/pairs" | median | awk '{ printf "%.2f", $1 }')
startup_ratio_range=$(awk '{ print $1 / $3 }' "$work/pairs" | sort -g \
    | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f–%.2f", lo, hi }')
# VmHWM's kB (of 1024 bytes) as MiB, with MB of 10^6 bytes beside it so that neither reading
# is left to guess.
as_mib() { awk '{ printf "%.1f MiB (%.1f MB)", $1 / 1024, $1 * 1024 / 1e6 }'; }
paint_peak=$(awk '{ print $2 }' "$work/pairs" | median | as_mib)
bare_paint_peak=$(awk '{ print $4 }' "$work/pairs" | median | as_mib)

# Instructions to the first paint, which the machine's load does not change: one run of each
# under callgrind, threads counted apart (the first is main()'s).
say "Instructions: one run of each probe under callgrind"
instructions() { # probe name; prints "main-thread all-threads"
    valgrind --tool=callgrind --separate-threads=yes --callgrind-out-file="$work/cg.$2.%p" "$1" \
        >"$work/cg.$2.log" 2>&1 || die "callgrind of $1 failed: $(tail -n 5 "$work/cg.$2.log")"
    for f in "$work/cg.$2".*-01; do awk '/^summary:/ { print $2 }' "$f"; done | head -n 1 | tr '\n' ' '
    cat "$work/cg.$2".*-* | awk '/^summary:/ { s += $2 } END { print s }'
}
set -- $(instructions "$program_probe" program)
program_main_instr=$1 program_all_instr=$2
set -- $(instructions "$bare_probe" bare)
bare_main_instr=$1 bare_all_instr=$2

# At rest: once the resident size has not changed for a second, the peak (VmHWM) is read, and
# the libraries the program maps are looked at.
peak_at_rest() { # output-file command...
    out=$1
    shift
    : >"$out"
    i=0
    while [ $i -lt "$memory_runs" ]; do
        i=$((i + 1))
        wait_until_quiet
        "$@" >/dev/null 2>>"$work/at-rest.log" &
        app_pid=$!
        last="" same=0 polls=0
        while [ $same -lt 10 ]; do
            sleep 0.1
            polls=$((polls + 1))
            [ $polls -le 300 ] || die "$1 did not come to rest"
            rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$app_pid/status" 2>/dev/null) \
                || die "$1 ended early: $(cat "$work/at-rest.log")"
            if [ "$rss" = "$last" ]; then same=$((same + 1)); else same=0 last=$rss; fi
        done
        awk '/^VmHWM:/ { print $2 }' "/proc/$app_pid/status" >>"$out"
        [ $i -gt 1 ] || awk '$6 ~ /\.so/ { print $6 }' "/proc/$app_pid/maps" | sort -u >"$out.maps"
        kill "$app_pid"
        wait "$app_pid" 2>/dev/null || true
        app_pid=""
    done
}
say "Memory: $memory_runs starts each of clipwarden and the bare window, each until at rest"
peak_at_rest "$work/memory" ./clipwarden
peak_at_rest "$work/bare-memory" "$bare_probe" --stay
peak_mib=$(median <"$work/memory" | awk '{ printf "%.1f", $1 / 1024 }')
peak=$(median <"$work/memory" | as_mib)
bare_peak=$(median <"$work/bare-memory" | as_mib)
program_libraries=$(wc -l <"$work/memory.maps")
bare_libraries=$(wc -l <"$work/bare-memory.maps")
# What the program maps at rest that the bare window does not.
extra_libraries=$(comm -23 "$work/memory.maps" "$work/bare-memory.maps" | sed 's|.*/||' | tr '\n' ' ')
network_archive=$(grep -E 'libQt6Network|libarchive' "$work/memory.maps" | sed 's|.*/||' | tr '\n' ' ')

kill "$xvfb_pid"
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=""
cd "$root_dir"

print_startup_results() {
    printf '## Start-up and memory\n\n'
    printf 'The program against a bare Qt window of the same size (600x400, nothing in it), both on\n'
    printf 'Xvfb. Ratio: the median of the per-pair ratios program / bare window.\n\n'
    printf '| Measurement | Program | Bare window | Ratio | Target | Met |\n|---|---:|---:|---:|---:|---|\n'
    r=$(yes_no "$startup_ratio" 1.35)
    [ "$r" = yes ] || missed="$missed start-up-ratio"
    printf '| First paint, from process start (median of %s pairs; ratios seen %s) | %.1f ms | %.1f ms | %s | ≤ 1.35 (aim 1.2) | %s |\n' \
        "$startup_pairs" "$startup_ratio_range" "$startup_ms" "$bare_ms" "$startup_ratio" "$r"
    r=$(yes_no "$startup_ms" 150)
    [ "$r" = yes ] || missed="$missed first-paint"
    printf '| First paint of the program, absolute | %.1f ms | | | ≤ 150 ms | %s |\n' "$startup_ms" "$r"
    printf '| Instructions to first paint, main thread (callgrind) | %s | %s | %s | | |\n' \
        "$program_main_instr" "$bare_main_instr" \
        "$(awk -v p="$program_main_instr" -v b="$bare_main_instr" 'BEGIN { printf "%.2f", p / b }')"
    printf '| Instructions to first paint, all threads (callgrind) | %s | %s | %s | | |\n' \
        "$program_all_instr" "$bare_all_instr" \
        "$(awk -v p="$program_all_instr" -v b="$bare_all_instr" 'BEGIN { printf "%.2f", p / b }')"
    r=$(yes_no "$peak_mib" 31)
    [ "$r" = yes ] || missed="$missed memory"
    printf '| Peak resident memory at rest (VmHWM, median of %s) | %s | %s | | ≤ 31 MiB (aim 30) | %s |\n' \
        "$memory_runs" "$peak" "$bare_peak" "$r"
    printf '| Peak resident memory at first paint (VmHWM) | %s | %s | | | |\n' \
        "$paint_peak" "$bare_paint_peak"
    if [ -z "$network_archive" ]; then r=yes; else r="**no**" missed="$missed maps"; fi
    printf '| Shared libraries mapped at rest | %s | %s | | no QtNetwork, no libarchive | %s |\n\n' \
        "$program_libraries" "$bare_libraries" "$r"
    printf 'QtNetwork or libarchive mapped at rest: %s.\n' "${network_archive:-neither}"
    printf 'Mapped by the program and not by the bare window: %s\n\n' "${extra_libraries:-none}"
}
