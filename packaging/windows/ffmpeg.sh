# FFmpeg for Windows: ffmpeg.exe and ffprobe.exe, with LAME for MP3, built once from Debian's
# source packages into the cache and laid out in _internal\. Sourced by build.sh, whose helpers
# (prepare_apt, source_version, unpack_source, log) and settings ($cache, $triple, $jobs, $slow)
# it uses.
#
# LGPL only (no --enable-gpl, nothing nonfree), and only what Clipwarden and yt-dlp ask of it:
# audio from what sites serve to MP3 or WAV, HLS joined as MPEG-TS put into MP4 unchanged, a
# picture and a sound served apart merged into one MP4 unchanged, yt-dlp's fix-ups of MP4 and M4A,
# tags and cover art, and its thumbnail conversion. Everything is linked
# statically, so both programs import only Windows' own DLLs and need nothing beside them.

# The demuxers of the audio sites serve (WebM/Matroska, Ogg, MP4/M4A, ADTS, MP3, FLAC), of HLS
# joined by yt-dlp (MPEG-TS), of our own results (WAV, the thumbnails), and ffmetadata, in which
# yt-dlp hands over chapters with --embed-metadata. yt-dlp reads a thumbnail with
# "-f image2 -pattern_type none", so image2 must be there besides the probing *_pipe ones.
ffmpeg_demuxers=matroska,ogg,mov,aac,mp3,flac,mpegts,wav,ffmetadata,image2,image_webp_pipe,image_png_pipe,image_jpeg_pipe
# H.264 and VP9 only to read a video's parameters; video is copied, never decoded in full. An MP4
# names a VP9 picture's pixel format (its vpcC box), which WebM, where sites serve VP9, leaves to
# the decoder. WebP needs VP8 (its lossy form), which configure adds.
ffmpeg_decoders=opus,vorbis,aac,mp3float,flac,pcm_s16le,h264,vp9,webp,png,mjpeg
ffmpeg_parsers=opus,vorbis,aac,mpegaudio,flac,h264,webp,png,mjpeg
# PNG: yt-dlp's --embed-thumbnail turns a WebP thumbnail into PNG unless told to convert it.
ffmpeg_encoders=libmp3lame,pcm_s16le,mjpeg,png
# mp4 and ipod (.m4a) are the same muxer; s16le is raw PCM. null: Clipwarden reads a saved file's
# packets through to nothing, to learn how far they reach.
ffmpeg_muxers=mp3,mp4,ipod,wav,pcm_s16le,image2,null
# setts: yt-dlp looks for it in "ffmpeg -bsfs" and re-encodes timestamps without it.
# extract_extradata: libavformat takes H.264's parameter sets out of MPEG-TS with it.
ffmpeg_bsfs=aac_adtstoasc,setts,mjpeg2jpeg,extract_extradata
# What ffmpeg itself puts into a graph: null/anull when no filter is asked for, trim/atrim for
# -ss and -t, format/aformat for the encoder's formats, scale/aresample to convert to them.
ffmpeg_filters=aresample,aformat,atrim,anull,scale,format,trim,null
ffmpeg_protocols=file,pipe

# FFmpeg's configure options. The paths are relative to its build folder, so that the line, which
# "ffmpeg -version" prints and the program folder ships, holds nothing of this machine. Threads are
# Windows' own (autodetection would pick them, but it is off). No NASM: for audio and a thumbnail
# the C code is fast enough.
ffmpeg_options() {
    set -- --target-os=mingw32 --arch=x86_64 --cross-prefix="$triple-" --cc="$triple-gcc-posix" \
        --pkg-config=false --extra-version=clipwarden \
        --extra-cflags="-I../lame/include -I../zlib" --extra-ldflags="-L../lame/lib -L../zlib -static" \
        --disable-shared --enable-static --disable-debug --disable-doc --disable-ffplay \
        --disable-avdevice --disable-network --disable-autodetect \
        --enable-w32threads --enable-zlib --enable-libmp3lame \
        --disable-x86asm \
        --disable-everything \
        --enable-protocol="$ffmpeg_protocols" --enable-demuxer="$ffmpeg_demuxers" \
        --enable-decoder="$ffmpeg_decoders" --enable-parser="$ffmpeg_parsers" \
        --enable-encoder="$ffmpeg_encoders" --enable-muxer="$ffmpeg_muxers" \
        --enable-bsf="$ffmpeg_bsfs" --enable-filter="$ffmpeg_filters"
    printf '%s\n' "$@"
}

lame_options="--host=$triple --disable-shared --enable-static --disable-frontend --disable-decoder"

# How ffmpeg.exe and ffprobe.exe were made, shipped beside them.
ffmpeg_build_text() {
    cat <<EOF
ffmpeg.exe and ffprobe.exe were built for Windows x86-64 with Debian 12's MinGW-w64 from these
Debian source packages, and linked statically:

$(printf '  %-26s %s\n' "ffmpeg $ffmpeg_version" "FFmpeg, LGPL 2.1 or later (COPYING.LGPLv2.1, LICENSE.md)" \
    "lame $lame_version" "LAME, LGPL 2 or later (COPYING.LAME)" \
    "zlib $ffmpeg_zlib_version" "zlib, under the zlib licence")

FFmpeg was configured with

  ./configure $(ffmpeg_options | sed 's/^\([^=]*=\)\(.* .*\)$/\1"\2"/' | tr '\n' ' ' | sed 's/ $//')

and LAME with

  ./configure $lame_options
EOF
}

build_ffmpeg() {
    prepare_apt
    ffmpeg_version=$(source_version ffmpeg ffmpeg)
    lame_version=$(source_version lame libmp3lame0)
    ffmpeg_zlib_version=$(source_version zlib zlib1g)
    ffmpeg_prefix="$cache/ffmpeg-${ffmpeg_version#*:}-lame-${lame_version#*:}-mingw64"
    # A changed list of components, or zlib's version, builds again too.
    recipe="$ffmpeg_zlib_version $lame_options $(ffmpeg_options | tr '\n' ' ')"
    [ -f "$ffmpeg_prefix/.complete" ] && [ "$(cat "$ffmpeg_prefix/recipe" 2>/dev/null)" = "$recipe" ] && return

    log "Building LAME $lame_version and FFmpeg $ffmpeg_version for Windows into $ffmpeg_prefix"
    rm -rf "$ffmpeg_prefix"
    work="$cache/build/ffmpeg"
    rm -rf "$work"
    mkdir -p "$work"

    # zlib for PNG (FFmpeg would take it from the system, which --disable-autodetect forbids).
    cp -R "$(unpack_source zlib "$ffmpeg_zlib_version")" "$work/zlib"
    (cd "$work/zlib" &&
        CHOST="$triple" CC="$triple-gcc-posix" AR="$triple-ar" RANLIB="$triple-ranlib" ./configure --static &&
        $slow make -j "$jobs" libz.a)

    # LAME's library alone: no lame.exe, and no MP3 decoder, which FFmpeg has of its own.
    lame_src=$(unpack_source lame "$lame_version")
    cp -R "$lame_src" "$work/lame-src"
    (cd "$work/lame-src" &&
        # shellcheck disable=SC2086 # the options are words
        $slow ./configure CC="$triple-gcc-posix" --prefix="$work/lame" $lame_options &&
        $slow make -j "$jobs" &&
        make install)

    ffmpeg_src=$(unpack_source ffmpeg "$ffmpeg_version")
    mkdir -p "$work/ffmpeg"
    (
        cd "$work/ffmpeg"
        # One option a line; some hold spaces.
        IFS='
'
        # shellcheck disable=SC2046
        set -- $(ffmpeg_options)
        unset IFS
        $slow "$ffmpeg_src/configure" "$@"
    ) ||
        { tail -n 30 "$work/ffmpeg/ffbuild/config.log" >&2; return 1; }
    # configure passes over a name it does not know: each one asked for must be in.
    for kind in protocol demuxer decoder parser encoder muxer bsf filter; do
        for name in $(eval echo "\$ffmpeg_${kind}s" | tr , ' '); do
            macro=$(echo "CONFIG_${name}_$kind" | tr '[:lower:]' '[:upper:]')
            grep -q "^#define $macro 1\$" "$work/ffmpeg/config_components.h" ||
                { echo "FFmpeg's configure left out the $kind $name" >&2; return 1; }
        done
    done
    $slow make -C "$work/ffmpeg" -j "$jobs" ffmpeg.exe ffprobe.exe

    mkdir -p "$ffmpeg_prefix/bin" "$ffmpeg_prefix/licenses"
    cp "$work/ffmpeg/ffmpeg.exe" "$work/ffmpeg/ffprobe.exe" "$ffmpeg_prefix/bin/"
    cp "$ffmpeg_src/COPYING.LGPLv2.1" "$ffmpeg_src/LICENSE.md" "$ffmpeg_prefix/licenses/"
    cp "$lame_src/COPYING" "$ffmpeg_prefix/licenses/COPYING.LAME"
    printf '%s\n' "$recipe" > "$ffmpeg_prefix/recipe"
    rm -rf "$work"
    touch "$ffmpeg_prefix/.complete"
}

# Puts ffmpeg.exe and ffprobe.exe into the folder given (_internal\), where Clipwarden looks for
# them, with the licence texts and how they were built in its licenses\.
lay_out_ffmpeg() {
    cp "$ffmpeg_prefix/bin/ffmpeg.exe" "$ffmpeg_prefix/bin/ffprobe.exe" "$1/"
    mkdir -p "$1/licenses"
    cp "$ffmpeg_prefix/licenses/"* "$1/licenses/"
    ffmpeg_build_text > "$1/licenses/FFMPEG-BUILD.txt"
}
