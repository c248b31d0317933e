#!/bin/bash
# Runs the program folder's ffmpeg.exe and ffprobe.exe under Wine on what Clipwarden and yt-dlp
# ask of them, on short clips made with the Linux FFmpeg, and checks each result with the Linux
# ffprobe:
#   packaging/windows/check-ffmpeg.sh [folder holding ffmpeg.exe]   (default build-win/dist/_internal)
# The arguments are yt-dlp's own (2023.03.04 and current), as its post-processors build them.
# Needs wine and the Linux ffmpeg (with libx264, libx265, libaom, libvpx, libopus, libvorbis,
# libwebp, as Debian's has).
set -u

here=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd)
root_dir=$(CDPATH= cd -- "$here/../.." && pwd)
exe_dir=$(CDPATH= cd -- "${1:-$root_dir/build-win/dist/_internal}" && pwd) || exit 2
cache=${CLIPWARDEN_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/clipwarden}
WINEPREFIX=${WINEPREFIX:-$cache/wine-checks}
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
[ -f "$WINEPREFIX/system.reg" ] || wineboot --init >/dev/null 2>&1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
passed=0
failed=0

ok() { passed=$((passed + 1)); echo "ok   $*"; }
fail() { failed=$((failed + 1)); echo "FAIL $*"; }
# The Windows programs, by name; file names stay relative, which Wine takes as they are.
win() { wine "$exe_dir/$1.exe" "${@:2}" </dev/null; }
# yt-dlp's way of running ffmpeg, with its first and last arguments.
ytdlp_ffmpeg() { win ffmpeg -y -loglevel repeat+info "$@" >>ffmpeg.log 2>&1; }
# One field of a result, read by the Linux ffprobe.
field() { ffprobe -v error -select_streams "$2" -show_entries "$3" -of default=nw=1:nk=1 "$1" | head -n 1; }
tag() { ffprobe -v error -show_entries "format_tags=$2" -of default=nw=1:nk=1 "$1"; }
near() { awk -v a="$1" -v b="$2" -v d="$3" 'BEGIN { exit !(a - b <= d && b - a <= d) }'; }
# What a decoded stream holds, so that a copy can be told from a re-encode.
decoded_md5() { ffmpeg -nostdin -v error -i "$1" -map "0:$2" -f md5 - 2>/dev/null; }
# A stream's packets as they are: equal for a copy in any container (Opus decodes differently from
# MP4 than from WebM, where its start is written otherwise).
packet_hash() { ffmpeg -nostdin -v error -i "$1" -map "0:$2" -c copy -f hash - 2>/dev/null; }

make_clips() {
    local f="ffmpeg -nostdin -hide_banner -loglevel error -y"
    # Sites cut video into GOPs of a second or two.
    local tone="sine=f=440:d=4" picture="testsrc2=s=320x240:r=25:d=4" gop="-g 25"
    $f -f lavfi -i "$tone:r=48000" -ac 2 -c:a libopus opus.webm
    $f -f lavfi -i "$tone:r=44100" -ac 2 -c:a libvorbis vorbis.webm
    $f -f lavfi -i "$tone:r=48000" -c:a libopus opus.ogg
    $f -f lavfi -i "$tone:r=44100" -c:a libvorbis vorbis.ogg
    $f -f lavfi -i "$tone:r=44100" -ac 2 -c:a aac aac.m4a
    $f -f lavfi -i "$tone:r=44100" -ac 2 -c:a aac -f adts aac.aac
    $f -f lavfi -i "$tone:r=44100" -ac 2 -c:a libmp3lame -b:a 128k mp3.mp3
    $f -f lavfi -i "$tone:r=44100" -ac 2 -c:a flac flac.flac
    $f -f lavfi -i "$tone:r=96000" -ac 2 -sample_fmt s32 -c:a flac flac24.flac
    $f -f lavfi -i "$picture" -f lavfi -i "$tone:r=44100" -c:v libx264 $gop -pix_fmt yuv420p -c:a aac -ac 2 h264.mp4
    # HLS as yt-dlp joins it: MPEG-TS, named .mp4. DASH audio: fragmented M4A.
    $f -f lavfi -i "$picture" -f lavfi -i "$tone:r=44100" -c:v libx264 $gop -pix_fmt yuv420p -c:a aac -ac 2 -f mpegts hls.mp4
    $f -i aac.m4a -c copy -movflags frag_keyframe+empty_moov+default_base_moof dash.m4a
    # Pictures without sound, as sites serve them above 360p: H.264 in DASH (fragmented MP4),
    # HEVC and AV1 in MP4, VP9 in WebM.
    $f -f lavfi -i "$picture" -c:v libx264 $gop -pix_fmt yuv420p -movflags frag_keyframe+empty_moov+default_base_moof dash-h264.mp4
    $f -f lavfi -i "$picture" -c:v libx265 $gop -pix_fmt yuv420p -tag:v hvc1 -x265-params log-level=error hevc.mp4
    $f -f lavfi -i "$picture" -c:v libaom-av1 -cpu-used 8 $gop av1.mp4
    $f -f lavfi -i "$picture" -c:v libvpx-vp9 -deadline realtime $gop vp9.webm
    $f -f lavfi -i "testsrc2=s=480x360" -frames:v 1 -c:v libwebp thumb.webp
    $f -f lavfi -i "testsrc2=s=480x360" -frames:v 1 -c:v libwebp -lossless 1 thumb-lossless.webp
    $f -f lavfi -i "testsrc2=s=480x360" -frames:v 1 thumb.png
    $f -f lavfi -i "testsrc2=s=480x360" -frames:v 1 thumb.jpg
    printf ';FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=2000\ntitle=One\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=2000\nEND=4000\ntitle=Two\n' > chapters.meta
}

check_versions() {
    local out
    out=$(win ffmpeg -version 2>&1) && grep -q '^ffmpeg version ' <<<"$out" &&
        ok "ffmpeg -version: $(head -n 1 <<<"$out" | cut -d' ' -f1-3)" || fail "ffmpeg -version: $out"
    out=$(win ffprobe -version 2>&1) && grep -q '^ffprobe version ' <<<"$out" &&
        ok "ffprobe -version" || fail "ffprobe -version: $out"
    # yt-dlp runs "ffmpeg -bsfs" to learn the version and whether setts is there.
    out=$(win ffmpeg -bsfs 2>&1) && grep -qx 'setts' <<<"$(tr -d '\r' <<<"$out")" &&
        ok "ffmpeg -bsfs lists setts" || fail "ffmpeg -bsfs: $out"
    # Only Windows' own DLLs: nothing needs to lie beside the programs.
    local dlls
    for program in ffmpeg ffprobe; do
        dlls=$(x86_64-w64-mingw32-objdump -p "$exe_dir/$program.exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '\n' ' ')
        if grep -qviE '^(kernel32|user32|advapi32|bcrypt|msvcrt|shell32|ole32|ws2_32|api-ms-win-[a-z0-9-]+)\.dll$' <<<"$(tr ' ' '\n' <<<"$dlls" | sed '/^$/d')"; then
            fail "$program.exe imports $dlls"
        else
            ok "$program.exe imports only $dlls"
        fi
    done
}

# Audio as yt-dlp --extract-audio --audio-format mp3|wav --audio-quality 192 makes it: it asks
# ffprobe for the codec first.
check_extract_audio() {
    local source expected codec
    for source in opus.webm vorbis.webm opus.ogg vorbis.ogg aac.m4a aac.aac mp3.mp3 flac.flac flac24.flac h264.mp4 dash.m4a; do
        expected=$(field "$source" a:0 stream=codec_name)
        codec=$(win ffprobe -show_streams "file:$source" 2>/dev/null | tr -d '\r' | sed -n 's/^codec_name=//p' | tail -n 1)
        [ "$codec" = "$expected" ] && ok "ffprobe -show_streams $source: $codec" ||
            fail "ffprobe -show_streams $source: '$codec', not '$expected'"

        rm -f out.mp3 out.wav
        if ytdlp_ffmpeg -i "file:$source" -vn -acodec libmp3lame -b:a 192.0k -movflags +faststart file:out.mp3 &&
           [ "$(field out.mp3 a:0 stream=codec_name)" = mp3 ] &&
           [ "$(field out.mp3 a:0 stream=bit_rate)" = 192000 ] &&
           near "$(field out.mp3 a:0 format=duration)" 4 0.1; then
            ok "$source to MP3: $(summary out.mp3)"
        else
            fail "$source to MP3: $(summary out.mp3)"
        fi
        if ytdlp_ffmpeg -i "file:$source" -vn -b:a 192.0k -movflags +faststart file:out.wav &&
           [ "$(field out.wav a:0 stream=codec_name)" = pcm_s16le ] &&
           near "$(field out.wav a:0 format=duration)" 4 0.05; then
            ok "$source to WAV: $(summary out.wav)"
        else
            fail "$source to WAV: $(summary out.wav)"
        fi
    done
}

summary() {
    [ -f "$1" ] || { echo "no file"; return; }
    ffprobe -v error -show_entries format=format_name,duration:stream=codec_name,sample_rate,channels,bit_rate,width,height \
        -of compact=p=0:nk=0 "$1" | tr '\n' ' '
}

# yt-dlp's fix-ups of MP4 and M4A: each copies, so the decoded streams must come out unchanged.
check_mp4_road() {
    local name input output options
    while IFS='|' read -r name input output options; do
        rm -f "$output"
        # shellcheck disable=SC2086 # options are words
        if ytdlp_ffmpeg -i "file:$input" $options -movflags +faststart "file:$output" &&
           [ "$(field "$output" v:0 stream=codec_name)$(field "$output" a:0 stream=codec_name)" = \
             "$(field "$input" v:0 stream=codec_name)$(field "$input" a:0 stream=codec_name)" ] &&
           [ "$(field "$output" a:0 format=format_name)" = mov,mp4,m4a,3gp,3g2,mj2 ] &&
           [ "$(decoded_md5 "$output" a:0)" = "$(decoded_md5 "$input" a:0)" ] &&
           { [ -z "$(field "$input" v:0 stream=codec_name)" ] ||
             [ "$(decoded_md5 "$output" v:0)" = "$(decoded_md5 "$input" v:0)" ]; }; then
            ok "$name: $(summary "$output")"
        else
            fail "$name: $(summary "$output")"
        fi
    done <<'EOF'
HLS (MPEG-TS in .mp4) to MP4, FFmpegFixupM3u8PP|hls.mp4|hls.temp.mp4|-map 0 -dn -ignore_unknown -c copy -f mp4 -bsf:a aac_adtstoasc
DASH M4A to MP4, FFmpegFixupM4aPP|dash.m4a|dash.temp.m4a|-map 0 -dn -ignore_unknown -c copy -f mp4
MP4 copied, FFmpegFixupDuplicateMoovPP|h264.mp4|h264.temp.mp4|-map 0 -dn -ignore_unknown -c copy
M4A copied, FFmpegFixupDuplicateMoovPP|aac.m4a|aac.temp.m4a|-map 0 -dn -ignore_unknown -c copy
EOF
    # FFmpegFixupTimestampPP trims the first millisecond, so only the codecs and the length are kept.
    rm -f ts.temp.mp4
    if ytdlp_ffmpeg -i file:h264.mp4 -c copy -bsf setts=ts=TS-STARTPTS -map 0 -dn -ignore_unknown -ss 0.001 \
           -movflags +faststart file:ts.temp.mp4 &&
       [ "$(field ts.temp.mp4 v:0 stream=codec_name)" = h264 ] && near "$(field ts.temp.mp4 v:0 format=duration)" 4 0.1; then
        ok "setts, FFmpegFixupTimestampPP: $(summary ts.temp.mp4)"
    else
        fail "setts, FFmpegFixupTimestampPP: $(summary ts.temp.mp4)"
    fi
}

# FFmpegMergerPP: the MP4 road's picture and sound, fetched apart, copied side by side into one MP4.
check_merges() {
    local name picture sound
    while IFS='|' read -r name picture sound; do
        rm -f merged.temp.mp4
        if ytdlp_ffmpeg -i "file:$picture" -i "file:$sound" -c copy -map 0:v:0 -map 1:a:0 -movflags +faststart \
               file:merged.temp.mp4 &&
           [ "$(field merged.temp.mp4 v:0 stream=codec_name)" = "$(field "$picture" v:0 stream=codec_name)" ] &&
           [ "$(field merged.temp.mp4 a:0 stream=codec_name)" = "$(field "$sound" a:0 stream=codec_name)" ] &&
           [ "$(field merged.temp.mp4 a:0 format=format_name)" = mov,mp4,m4a,3gp,3g2,mj2 ] &&
           [ -n "$(packet_hash "$picture" v:0)" ] && [ -n "$(packet_hash "$sound" a:0)" ] &&
           [ "$(packet_hash merged.temp.mp4 v:0)" = "$(packet_hash "$picture" v:0)" ] &&
           [ "$(packet_hash merged.temp.mp4 a:0)" = "$(packet_hash "$sound" a:0)" ]; then
            ok "$name: $(summary merged.temp.mp4)"
        else
            fail "$name: $(summary merged.temp.mp4)"
        fi
    done <<'EOF'
H.264 and AAC (DASH) merged into MP4|dash-h264.mp4|dash.m4a
HEVC and AAC merged into MP4|hevc.mp4|aac.m4a
AV1 and AAC merged into MP4|av1.mp4|aac.m4a
VP9 and Opus (WebM) merged into MP4|vp9.webm|opus.webm
VP9 (WebM) and AAC merged into MP4|vp9.webm|aac.m4a
EOF
}

# --convert-thumbnails jpg, and --embed-thumbnail's conversion of a WebP to PNG.
check_thumbnails() {
    local source target options
    for source in thumb.webp thumb-lossless.webp thumb.png thumb.jpg; do
        for target in jpg png; do
            [ "$target" = jpg ] && options="-update 1 -bsf:v mjpeg2jpeg" || options="-update 1"
            rm -f "out.$target"
            # shellcheck disable=SC2086
            if ytdlp_ffmpeg -f image2 -pattern_type none -i "file:$source" $options -movflags +faststart "file:out.$target" &&
               [ "$(field "out.$target" v:0 stream=codec_name)" = "$([ $target = jpg ] && echo mjpeg || echo png)" ] &&
               [ "$(field "out.$target" v:0 stream=width)x$(field "out.$target" v:0 stream=height)" = 480x360 ]; then
                ok "$source to $target: $(summary "out.$target")"
            else
                fail "$source to $target: $(summary "out.$target")"
            fi
        done
    done
}

# --embed-metadata (with chapters) and --embed-thumbnail on MP3, MP4 and WAV.
check_tags_and_covers() {
    local base ext
    win ffmpeg -v error -y -i h264.mp4 -vn -c:a libmp3lame -b:a 192k tagged.mp3 >>ffmpeg.log 2>&1
    win ffmpeg -v error -y -i h264.mp4 -vn tagged.wav >>ffmpeg.log 2>&1
    cp h264.mp4 tagged.mp4
    for ext in mp3 mp4 wav; do
        base=tagged
        if ytdlp_ffmpeg -i "file:$base.$ext" -i file:chapters.meta -map 0 -dn -ignore_unknown -c copy \
               -map_metadata 1 -write_id3v1 1 -metadata "title=A title: with ünïcödé" -metadata date=20260102 \
               -metadata "description=Line one" -metadata "synopsis=Line one" -metadata "purl=http://127.0.0.1/v" \
               -metadata "comment=http://127.0.0.1/v" -metadata "artist=Someone" -movflags +faststart "file:$base.temp.$ext" &&
           mv "$base.temp.$ext" "$base.$ext" &&
           [ "$(tag "$base.$ext" title)" = "A title: with ünïcödé" ] && [ "$(tag "$base.$ext" artist)" = Someone ] &&
           [ -n "$(tag "$base.$ext" date)" ] && [ -n "$(tag "$base.$ext" comment)" ]; then
            ok "tags in $ext: $(ffprobe -v error -show_entries format_tags=title,artist,date,comment -of compact=p=0 "$base.$ext")"
        else
            fail "tags in $ext: $(ffprobe -v error -show_entries format_tags -of compact=p=0 "$base.$ext" 2>&1)"
        fi
        if [ "$ext" != wav ]; then
            [ "$(ffprobe -v error -show_chapters -of csv=p=0 "$base.$ext" | wc -l)" = 2 ] &&
                ok "chapters in $ext" || fail "chapters in $ext"
        fi
    done
    # The WAV muxer writes its tags as a LIST INFO chunk.
    grep -qa 'INAM' tagged.wav && ok "WAV INFO chunk" || fail "WAV has no INFO chunk"

    if ytdlp_ffmpeg -i file:tagged.mp3 -i file:thumb.jpg -c copy -map 0:0 -map 1:0 -write_id3v1 1 -id3v2_version 3 \
           -metadata:s:v 'title=Album cover' -metadata:s:v 'comment=Cover (front)' -movflags +faststart file:tagged.temp.mp3 &&
       [ "$(field tagged.temp.mp3 v:0 stream_disposition=attached_pic)" = 1 ] &&
       [ "$(field tagged.temp.mp3 v:0 stream=codec_name)" = mjpeg ] && [ "$(tag tagged.temp.mp3 title)" = "A title: with ünïcödé" ]; then
        ok "cover in MP3 (ID3v2 APIC): $(summary tagged.temp.mp3)"
    else
        fail "cover in MP3: $(summary tagged.temp.mp3)"
    fi
    # yt-dlp's ffmpeg way for MP4 (without mutagen): the new stream's number comes from ffprobe.
    # On an MP4 without chapters: their track counts there, and the cover misses its mark.
    local streams
    cp h264.mp4 cover.mp4
    streams=$(win ffprobe -hide_banner -show_format -show_streams -print_format json file:cover.mp4 2>/dev/null |
        python3 -c 'import json, sys; print(len(json.load(sys.stdin)["streams"]))')
    if ytdlp_ffmpeg -i file:cover.mp4 -i file:thumb.jpg -map 0 -dn -ignore_unknown -c copy -map 1 \
           "-disposition:$streams" attached_pic -movflags +faststart file:cover.temp.mp4 &&
       [ "$(ffprobe -v error -show_entries stream=codec_name:stream_disposition=attached_pic -of csv=p=0 cover.temp.mp4 | tr '\n' ' ')" = \
         "h264,0 aac,0 mjpeg,1 " ]; then
        ok "cover in MP4 (attached_pic, stream $streams): $(summary cover.temp.mp4)"
    else
        fail "cover in MP4: $(summary cover.temp.mp4)"
    fi
}

# Clipwarden's own parallel encode: a part of the input to raw MP3 without the bit reservoir, or
# to PCM, to a file or through a pipe.
check_parts() {
    local source
    for source in opus.webm aac.m4a mp3.mp3 flac.flac h264.mp4; do
        rm -f part.mp3
        if win ffmpeg -nostdin -v error -ss 1 -t 2 -i "$source" -vn -af aresample=44100,aformat=channel_layouts=stereo,anull \
               -c:a libmp3lame -b:a 192k -reservoir 0 -f mp3 -write_xing 0 -id3v2_version 0 pipe:1 > part.mp3 2>>ffmpeg.log &&
           ! head -c 3 part.mp3 | grep -q ID3 && ! grep -qa Xing part.mp3 && ! grep -qa Info part.mp3 &&
           [ "$(field part.mp3 a:0 stream=bit_rate)" = 192000 ] &&
           near "$(ffprobe -v error -show_entries format=duration -of csv=p=0 part.mp3)" 2 0.1; then
            ok "$source part to raw MP3 on a pipe: $(summary part.mp3)"
        else
            fail "$source part to raw MP3: $(summary part.mp3)"
        fi
    done
    rm -f part.s16 part.wav
    if win ffmpeg -nostdin -v error -i flac.flac -af atrim=start=1:end=3 -ar 44100 -ac 2 -f s16le pipe:1 > part.s16 2>>ffmpeg.log &&
       [ "$(stat -c %s part.s16)" = $((2 * 44100 * 2 * 2)) ]; then
        ok "atrim to raw s16le on a pipe: $(stat -c %s part.s16) bytes"
    else
        fail "atrim to raw s16le: $(stat -c %s part.s16 2>&1) bytes"
    fi
    if win ffmpeg -nostdin -v error -ss 0.5 -t 1 -i opus.webm -f wav part.wav 2>>ffmpeg.log &&
       near "$(field part.wav a:0 format=duration)" 1 0.01; then
        ok "part to a WAV file: $(summary part.wav)"
    else
        fail "part to a WAV file: $(summary part.wav)"
    fi
}

# ffprobe's JSON of each result, as Clipwarden will read it.
check_probe() {
    local file out
    for file in out.mp3 out.wav hls.temp.mp4 merged.temp.mp4 tagged.mp3 tagged.wav tagged.mp4 tagged.temp.mp3 cover.temp.mp4 part.mp3 out.jpg; do
        out=$(win ffprobe -v error -of json -show_entries \
            format=duration:stream=codec_type,codec_name,duration,sample_rate,channels "$file" 2>&1)
        if python3 -c 'import json, sys; d = json.loads(sys.argv[1]); assert d["streams"] and "format" in d' "$out" 2>/dev/null; then
            ok "ffprobe JSON of $file: $(tr -d ' \r\n' <<<"$out")"
        else
            fail "ffprobe JSON of $file: $out"
        fi
    done
}

make_clips || { echo "The Linux ffmpeg could not make the clips" >&2; exit 2; }
check_versions
check_extract_audio
check_mp4_road
check_merges
check_thumbnails
check_tags_and_covers
check_parts
check_probe
[ "$failed" -eq 0 ] || { echo "--- ffmpeg's words:"; tail -n 40 ffmpeg.log; }
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
