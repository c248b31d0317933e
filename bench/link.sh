# Sourced by bench/run: the program against yt-dlp run alone with its defaults, where the fixtures
# come over an emulated link (every answer of the server starts late, as from a site) and where
# the work is long: a 1080p HLS stream in many fragments, and audio of an hour and of ten minutes
# in the form sites give their best audio in (Opus in WebM). run_link_section measures;
# print_link_section writes the section of RESULTS.md. Needs from bench/run: say, die, quote,
# median, yes_no, measure_pair, start_server, and $work, $bench_bin, $clock_ticks.
#
# The durations and counts come from the environment, so that the harness can be tried quickly;
# the targets are for the defaults.
link_latency_ms=${BENCH_LINK_LATENCY_MS:-40}
hls_seconds=${BENCH_HLS_SECONDS:-120}
hls_fragment_seconds=${BENCH_HLS_FRAGMENT_SECONDS:-2}
long_audio_minutes=${BENCH_LONG_AUDIO_MINUTES:-60}
mid_audio_minutes=${BENCH_MID_AUDIO_MINUTES:-10}
# A single HLS pair varies widely on this machine, and five take under a minute; a pair of the
# hour of audio takes minutes.
hls_pairs=${BENCH_HLS_PAIRS:-5}
audio_pairs=${BENCH_AUDIO_PAIRS:-1}

# Each row: fixture, road, target ratio (none: reported only).
link_rows="hls:mp4:0.65 longaudio:mp3:0.6 midaudio:mp3:0.8 midaudio:wav:none"

link_media="$work/link-media"
link_out="$work/link-out"

# ---------------------------------------------------------------------------------------------
# Fixtures. A short piece is encoded and then repeated without re-encoding, as the media tests
# do: the result reads as one long stream, and making it takes seconds, not the stream's length.

# 1080p H.264 and AAC at a steady 6 Mbit/s, cut into fragments of equal length; a master
# playlist names the one variant as sites name theirs.
make_hls_fixture() {
    folder="$link_media/hls"
    mkdir -p "$folder/1080p"
    piece_seconds=$((hls_fragment_seconds * 5))
    [ "$piece_seconds" -le "$hls_seconds" ] || piece_seconds=$hls_seconds
    # A key frame where each fragment starts, so that copying can cut there.
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=25" \
        -f lavfi -i "sine=frequency=440:sample_rate=44100" -t "$piece_seconds" \
        -c:v libx264 -preset ultrafast -pix_fmt yuv420p -profile:v baseline -level:v 4.0 \
        -g $((25 * hls_fragment_seconds)) -keyint_min $((25 * hls_fragment_seconds)) -sc_threshold 0 \
        -b:v 6M -minrate 6M -maxrate 6M -bufsize 3M -x264-params nal-hrd=cbr \
        -c:a aac -b:a 128k "$link_media/hls-piece.mp4"
    ffmpeg -v error -y -stream_loop -1 -i "$link_media/hls-piece.mp4" -t "$hls_seconds" -c copy \
        -f hls -hls_time "$hls_fragment_seconds" -hls_list_size 0 \
        -hls_segment_filename "$folder/1080p/seg%d.ts" "$folder/1080p/index.m3u8"
    rm -f "$link_media/hls-piece.mp4"
    hls_fragments=$(find "$folder/1080p" -name '*.ts' | wc -l)
    hls_bytes=$(cat "$folder/1080p"/*.ts | wc -c)
    largest=$(find "$folder/1080p" -name '*.ts' -printf '%s\n' | sort -n | tail -n 1)
    printf '#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-STREAM-INF:BANDWIDTH=%s,RESOLUTION=1920x1080,CODECS="avc1.42c028,mp4a.40.2"\n1080p/index.m3u8\n' \
        $((largest * 8 / hls_fragment_seconds)) >"$folder/master.m3u8"
}

# A minute of something like music, which LAME works at as hard as at music: a chord whose
# notes swell and waver, over pink noise, in stereo at 48 kHz.
make_audio_piece() {
    ffmpeg -v error -y \
        -f lavfi -i "aevalsrc='0.25*sin(2*PI*220*t)*(0.6+0.4*sin(2*PI*1.5*t))+0.2*sin(2*PI*277.2*t+sin(2*PI*5*t))+0.15*sin(2*PI*329.6*t)*(0.5+0.5*sin(2*PI*0.25*t))|0.25*sin(2*PI*164.8*t)*(0.6+0.4*sin(2*PI*2*t))+0.2*sin(2*PI*440*t+0.5*sin(2*PI*6*t))+0.1*sin(2*PI*659.3*t):s=48000'" \
        -f lavfi -i "anoisesrc=color=pink:amplitude=0.08:sample_rate=48000" \
        -filter_complex "[1]aformat=channel_layouts=stereo[noise];[0][noise]amix=inputs=2:normalize=0" \
        -t 60 -c:a libopus -b:a 128k "$link_media/audio-piece.webm"
}

# The piece repeated to the length asked, behind a page with an <audio> element.
make_audio_fixture() { # name minutes
    seconds=$(awk -v m="$2" 'BEGIN { print m * 60 }')
    ffmpeg -v error -y -stream_loop -1 -i "$link_media/audio-piece.webm" -t "$seconds" -c copy \
        "$link_media/$1.webm"
    cat >"$link_media/$1.html" <<EOF
<!DOCTYPE html>
<html><head><title>Bench $1</title></head><body>
<audio controls>
  <source src="$1.webm" type="audio/webm">
</audio>
</body></html>
EOF
}

fixture_seconds() { # fixture
    case $1 in
        hls) echo "$hls_seconds" ;;
        longaudio) awk -v m="$long_audio_minutes" 'BEGIN { print m * 60 }' ;;
        midaudio) awk -v m="$mid_audio_minutes" 'BEGIN { print m * 60 }' ;;
    esac
}

fixture_name() { # fixture
    case $1 in
        hls) printf 'HLS 1080p, %s s in %s fragments' "$hls_seconds" "$hls_fragments" ;;
        longaudio) printf 'Opus in WebM, %s min' "$long_audio_minutes" ;;
        midaudio) printf 'Opus in WebM, %s min' "$mid_audio_minutes" ;;
    esac
}

fixture_url() { # fixture
    case $1 in
        hls) echo "http://127.0.0.1:$link_port/hls/master.m3u8" ;;
        *) echo "http://127.0.0.1:$link_port/$1.html" ;;
    esac
}

# ---------------------------------------------------------------------------------------------
# The commands. yt-dlp alone is the yt-dlp the program runs, given what a user would type: the
# program's format selection for the video, and the plain conversion options for audio.

# The yt-dlp the program runs, and its own --format and --format-sort for the video road, are
# taken from a real request (bench_fetch --command).
# shellcheck disable=SC2120 # its own argument list holds the request's words
write_link_commands() {
    request=$("$bench_bin/bench_fetch" --command mp4 "$(fixture_url hls)" "$link_out/probe") \
        || die "bench_fetch --command failed"
    eval "set -- $request"
    link_ytdlp=$1
    selection=""
    while [ $# -gt 1 ]; do
        case $1 in
            --format | --format-sort) selection="${selection:+$selection }$1 $(quote "$2")" ;;
        esac
        shift
    done
    [ -n "$selection" ] || die "the program's video request names no --format: $request"
    alone_output="-o $(quote "$link_out/alone/media.%(ext)s")"
    for row in $link_rows; do
        fixture=${row%%:*} rest=${row#*:}
        road=${rest%%:*}
        url=$(quote "$(fixture_url "$fixture")")
        printf '%s\n' "$(quote "$bench_bin/bench_fetch") $road $url $(quote "$link_out/program")" \
            >"$work/link-program.$fixture.$road"
        case $road in
            mp4) options="$selection" ;;
            mp3) options="-f bestaudio/best -x --audio-format mp3 --audio-quality 192" ;;
            wav) options="-f bestaudio/best -x --audio-format wav" ;;
        esac
        printf '%s\n' "$(quote "$link_ytdlp") --ignore-config $options $alone_output $url" \
            >"$work/link-ytdlp.$fixture.$road"
    done
}

# The file a command saved: the only thing in its folder, of the road's type, as long as the
# fixture; a video the fixture's height, with its sound.
check_saved() { # what folder road seconds
    found=$(find "$2" -mindepth 1 ! -name '*.lock')
    if [ "$(printf '%s\n' "$found" | grep -c .)" != 1 ] || [ "${found##*.}" != "$3" ]; then
        die "$1 left in its folder: $(printf '%s ' "$found")"
    fi
    problem=$(ffprobe -v error -show_entries format=format_name,duration:stream=codec_type,codec_name,height \
        -of default=noprint_wrappers=1 "$found" | awk -F= -v road="$3" -v s="$4" '
        $1 == "codec_name" { codecs = codecs " " $2 }
        $1 == "codec_type" && $2 == "audio" { sound = 1 }
        $1 == "height" && $2 != "N/A" { height = $2 }
        $1 == "format_name" { format = $2 }
        $1 == "duration" { d = $2 }
        END {
            if (road == "mp4" && (format !~ /mp4/ || codecs !~ / h264/ || height != 1080 || !sound))
                print "not 1080p H.264 with sound in MP4:", format, codecs, height
            else if (road == "mp3" && codecs != " mp3")
                print "not MP3:", codecs
            else if (road == "wav" && (format != "wav" || codecs !~ /^ pcm_/))
                print "not PCM in WAV:", format, codecs
            else if (d - s > 1 + s / 500 || s - d > 1 + s / 500)
                print "lasts", d, "s, not", s
        }')
    [ -z "$problem" ] || die "$1 saved $found: $problem"
}

# Each stage the program's request went through in one run, from bench_fetch's phase log:
# appends "fixture road stage seconds busy-cpu-seconds" to link-phases; what the program took
# before the request began and after it ended counts as "Outside".
record_phases() { # fixture road program-wall-seconds
    awk -v f="$1" -v r="$2" -v wall="$3" -v hz="$clock_ticks" '
        NR > 1 { print f, r, stage, ($1 - ms) / 1000, ($3 == "-" || ticks == "-") ? "-" : ($3 - ticks) / hz }
        { ms = $1; stage = $2; ticks = $3 }
        END { print f, r, "Outside", wall - ms / 1000, "-" }' "$work/phases" >>"$work/link-phases"
}

# ---------------------------------------------------------------------------------------------
# The measurement.

run_link_section() {
    link_load_before=$(cut -d' ' -f1-3 /proc/loadavg)
    link_waited_before=$waited_halves link_busy_before=$busy_starts
    link_redone_before=$busy_pairs_redone link_kept_before=$busy_pairs_kept

    mkdir -p "$link_media"
    say "Link: making an HLS stream of $hls_seconds s and Opus audio of $long_audio_minutes and $mid_audio_minutes min in $link_media"
    make_hls_fixture
    make_audio_piece
    make_audio_fixture longaudio "$long_audio_minutes"
    make_audio_fixture midaudio "$mid_audio_minutes"
    rm -f "$link_media/audio-piece.webm"
    longaudio_bytes=$(wc -c <"$link_media/longaudio.webm")
    midaudio_bytes=$(wc -c <"$link_media/midaudio.webm")

    start_server link-server --latency-ms "$link_latency_ms" "$link_media"
    link_server_pid=$started_pid link_port=$port
    write_link_commands

    # A long pair takes some CPU of the machine's own (writing back the files) that a short one
    # does not; and a pair of long audio is worth running again only once.
    others_per_second=0.02
    pair_tries=2
    export BENCH_FETCH_PHASES="$work/phases"
    : >"$work/link" && : >"$work/link-phases"
    for row in $link_rows; do
        fixture=${row%%:*} rest=${row#*:}
        road=${rest%%:*}
        if [ "$fixture" = hls ]; then pairs=$hls_pairs; else pairs=$audio_pairs; fi
        say "  $road of $(fixture_name "$fixture"): $pairs pairs"
        i=0
        while [ $i -lt "$pairs" ]; do
            i=$((i + 1))
            if [ $((i % 2)) -eq 1 ]; then first=program; else first=ytdlp; fi
            measure_pair "$work/link" "$fixture $road" $first "$link_server_pid" \
                "$(cat "$work/link-program.$fixture.$road")" "$(cat "$work/link-ytdlp.$fixture.$road")" \
                "rm -rf $(quote "$link_out/program")" "rm -rf $(quote "$link_out/alone")"
            seconds=$(fixture_seconds "$fixture")
            check_saved "the program" "$link_out/program" "$road" "$seconds"
            check_saved "yt-dlp alone" "$link_out/alone" "$road" "$seconds"
            record_phases "$fixture" "$road" "$(tail -n 1 "$work/link" | cut -d' ' -f3)"
        done
    done
    unset BENCH_FETCH_PHASES
    others_per_second=0 pair_tries=3

    kill "$link_server_pid"
    wait "$link_server_pid" 2>/dev/null || true
    link_server_pid=""
    rm -rf "$link_media" "$link_out"
    link_load_after=$(cut -d' ' -f1-3 /proc/loadavg)
}

# ---------------------------------------------------------------------------------------------
# The section of RESULTS.md. Sets link_missed to the targets missed, as "link-ROAD-FIXTURE".

link_values() { # fixture road column(3 program, 4 yt-dlp, 5 ratio, 7 program CPU, 8 yt-dlp CPU)
    awk -v f="$1" -v r="$2" -v c="$3" '$1 == f && $2 == r { print $c }' "$work/link"
}

# How a stage of the request reads in the profile.
stage_name() {
    case $1 in
        Start) echo "before the look-up (the tools are checked)" ;;
        LookingUp) echo "look-up (yt-dlp starts and reads the page)" ;;
        Downloading) echo "download" ;;
        Stalled) echo "stalled" ;;
        Converting) echo "conversion" ;;
        Checking) echo "check of the file against the download" ;;
        Saving) echo "saving (FFmpeg's remux and tags, then the move)" ;;
        Outside) echo "bench_fetch's own start and exit" ;;
        *) echo "$1" ;;
    esac
}

print_link_section() {
    ytdlp_version=$("$link_ytdlp" --version)
    ffmpeg_version=$(ffmpeg -version | awk 'NR == 1 { print $3 }')
    cores=$(nproc)
    link_missed=""
    printf '## Over an emulated link: the program against yt-dlp alone with its defaults\n\n'
    printf 'Made by `BENCH_SECTIONS="%s" bench/run` on %s.\n\n' "$sections" "$(date -u '+%Y-%m-%d %H:%M UTC')"
    printf -- '- Link: every answer of `fixture_server --latency-ms %s` starts %s ms after its request, as over\n' \
        "$link_latency_ms" "$link_latency_ms"
    printf '  a link with that round-trip time; the bytes then come at loopback speed. All four rows are\n'
    printf '  served this way (for the audio, one file, the delay costs the page and the file once each).\n'
    printf -- '- Cores: %s (`nproc`); yt-dlp %s; FFmpeg %s, the same binary for both\n' "$cores" "$ytdlp_version" "$ffmpeg_version"
    printf -- '- Load average before and after: %s / %s\n' "$link_load_before" "$link_load_after"
    printf -- '- Waited %s s for a quiet machine; pairs started on a busy one: %s; run again because other\n' \
        "$(((waited_halves - link_waited_before) / 2))" "$((busy_starts - link_busy_before))"
    printf '  processes took over %s s plus 2%% of the pair'"'"'s time in CPU: %s; kept after two tries: %s\n' \
        "$others_limit" "$((busy_pairs_redone - link_redone_before))" "$((busy_pairs_kept - link_kept_before))"
    printf -- '- Fixtures, made by FFmpeg for the run by repeating a short piece without re-encoding it:\n'
    printf '  - %s of %s s each, %s bytes: H.264 at a steady 6 Mbit/s and AAC in\n' \
        "$(fixture_name hls)" "$hls_fragment_seconds" "$hls_bytes"
    printf '    MPEG-TS, behind a master playlist whose address is given\n'
    printf '  - %s, %s bytes, and %s, %s bytes: Opus at 128 kbit/s, stereo,\n' \
        "$(fixture_name longaudio)" "$longaudio_bytes" "$(fixture_name midaudio)" "$midaudio_bytes"
    printf '    48 kHz (a chord that swells and wavers over pink noise), behind a page with an `<audio>` element\n\n'
    if [ "$hls_seconds $long_audio_minutes $mid_audio_minutes $link_latency_ms" != "120 60 10 40" ]; then
        printf '**The durations or the delay differ from those the targets are for** (120 s of HLS, 60 and\n'
        printf '10 minutes of audio, 40 ms): this run tried the harness, and its Met column says nothing of the\n'
        printf 'targets.\n\n'
    fi
    printf 'Wall time of one whole request. Ratio: the median of the per-pair ratios program / yt-dlp alone.\n'
    printf 'Cores busy: CPU time of the command'"'"'s process tree over its wall time.\n\n'
    printf '| Road | Fixture | Pairs | Program | yt-dlp alone | Ratio | Target | Met | Cores (`nproc`) | Cores busy: program / alone | yt-dlp / FFmpeg |\n'
    printf '|---|---|---:|---:|---:|---:|---:|---|---:|---:|---|\n'
    for row in $link_rows; do
        fixture=${row%%:*} rest=${row#*:}
        road=${rest%%:*} target=${rest#*:}
        ratio=$(link_values "$fixture" "$road" 5 | median)
        program_s=$(link_values "$fixture" "$road" 3 | median)
        alone_s=$(link_values "$fixture" "$road" 4 | median)
        if [ "$target" = none ]; then
            target_text="–" met="–"
        else
            target_text="≤ $target" met=$(yes_no "$ratio" "$target")
            if [ "$met" != yes ]; then
                link_missed="$link_missed link-$road-$fixture"
                met="$met, by $(awk -v r="$ratio" -v t="$target" 'BEGIN { printf "%.3f (%.0f%% over)", r - t, 100 * (r / t - 1) }')"
            fi
        fi
        printf '| %s | %s | %s | %.2f s | %.2f s | %.3f | %s | %s | %s | %.2f / %.2f | %s / %s |\n' \
            "$road" "$(fixture_name "$fixture")" "$(link_values "$fixture" "$road" 3 | wc -l)" \
            "$program_s" "$alone_s" "$ratio" "$target_text" "$met" "$cores" \
            "$(link_values "$fixture" "$road" 7 | median | awk -v w="$program_s" '{ print $1 / w }')" \
            "$(link_values "$fixture" "$road" 8 | median | awk -v w="$alone_s" '{ print $1 / w }')" \
            "$ytdlp_version" "$ffmpeg_version"
    done
    if [ -z "$link_missed" ]; then
        printf '\nEvery target of this section is met.\n'
    else
        printf '\nMissed in this section:%s.\n' "$link_missed"
    fi

    printf '\n### Where the program'"'"'s time goes\n\n'
    printf 'The stages the request went through, from `bench_fetch`'"'"'s log of when each began (mean over\n'
    printf 'the pairs). Cores busy: the whole machine'"'"'s CPU time over the stage'"'"'s wall time, from\n'
    printf '`/proc/stat` (yt-dlp and FFmpeg are still running when a stage ends, so their own times are not\n'
    printf 'known yet); the server'"'"'s share in it is small.\n\n'
    printf '| Road | Fixture | Stage | Wall | Share of the program'"'"'s time | Cores busy |\n|---|---|---|---:|---:|---:|\n'
    for row in $link_rows; do
        fixture=${row%%:*} rest=${row#*:}
        road=${rest%%:*}
        pairs=$(link_values "$fixture" "$road" 3 | wc -l)
        # The stages in the order they first came; one word each.
        # shellcheck disable=SC2013
        for stage in $(awk -v f="$fixture" -v r="$road" '$1 == f && $2 == r && !seen[$3]++ { print $3 }' "$work/link-phases"); do
            # Over a few hundredths of a second, the CPU ticks are too coarse to say how busy.
            awk -v f="$fixture" -v r="$road" -v st="$stage" -v n="$pairs" -v name="$(stage_name "$stage")" \
                -v fixture="$(fixture_name "$fixture")" \
                -v total="$(link_values "$fixture" "$road" 3 | awk '{ s += $1 } END { print s }')" '
                $1 == f && $2 == r && $3 == st { wall += $4; if ($5 == "-") unknown = 1; else busy += $5 }
                END {
                    cores = (unknown || wall / n < 0.05) ? "–" : sprintf("%.2f", busy / wall)
                    printf "| %s | %s | %s | %.2f s | %.0f%% | %s |\n", r, fixture, name, wall / n, 100 * wall / total, cores
                }' "$work/link-phases"
        done
    done

    printf '\n### How it was measured\n\n'
    printf -- '- The program: `bench_fetch`, one request through the code the window uses (`DownloadManager`),\n'
    printf '  whichever road it takes. yt-dlp alone: the same yt-dlp with its defaults and only what a user\n'
    printf '  would give it: for the video the program'"'"'s own format selection (taken from a real request,\n'
    printf '  `bench_fetch --command`) and none of its other options, so no `--concurrent-fragments`; for\n'
    printf '  audio `-x` and the format, and for MP3 the bit rate. It finds FFmpeg on PATH.\n'
    printf -- '- Each pair runs both once through hyperfine (`-N`, output to /dev/null), each into a folder\n'
    printf '  emptied before it, once the machine is quiet; which goes first alternates. After each pair,\n'
    printf '  what each saved is checked with ffprobe: the only file in its folder, of the road'"'"'s type, as\n'
    printf '  long as the fixture (1 s and 0.2%% either way), and the video 1080p H.264 with its sound.\n'
    printf '\nThe commands (`$TMP` the temporary folder, `$PORT` the server'"'"'s port):\n\n```\n'
    for row in $link_rows; do
        fixture=${row%%:*} rest=${row#*:}
        road=${rest%%:*}
        cat "$work/link-program.$fixture.$road" "$work/link-ytdlp.$fixture.$road"
    done | sed -e "s|$work|\$TMP|g" -e "s|127\.0\.0\.1:$link_port|127.0.0.1:\$PORT|g"
    printf '```\n'
    printf '\n<details><summary>Every pair (seconds of wall time and of CPU time of the process tree)</summary>\n\n'
    printf '| Fixture | Road | Program | yt-dlp alone | Ratio | Program CPU | yt-dlp alone CPU | Other processes CPU |\n'
    printf '|---|---|---:|---:|---:|---:|---:|---:|\n'
    awk '{ printf "| %s | %s | %.3f | %.3f | %.3f | %.3f | %.3f | %.2f |\n", $1, $2, $3, $4, $5, $7, $8, $6 }' "$work/link"
    printf '\n</details>\n\n'
}
