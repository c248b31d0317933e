# shellcheck shell=sh disable=SC2154 # $cache, $slow, $triple and the rest come from build.sh
# Sourced by build.sh: RNP for Windows, with which the tool-update module checks the OpenPGP
# signature on yt-dlp's checksum file. Debian ships no MinGW build of RNP or of what it needs, so
# bzip2, json-c and Botan 2 are built here as static libraries, from Debian's source packages, and
# linked with the static zlib of the libarchive build into librnp.dll: the module then imports
# that one DLL beside the MinGW runtime. Built once into $rnp_prefix; needs build_libarchive first.

# Botan's modules: those RNP's build insists on, and the system RNG (RtlGenRandom) for seeding.
# RNP's optional algorithms (AEAD, Twofish, IDEA, SM2/3/4) are off: checking a signature needs none
# of them.
rnp_botan_modules="aes auto_rng bigint blowfish camellia cast128 cbc cfb crc24 curve25519 des \
dl_algo dl_group dsa ecc_key ecdh ecdsa ed25519 elgamal eme_pkcs1 emsa_pkcs1 emsa_raw ffi hash \
hmac hmac_drbg kdf md5 pgp_s2k rfc3394 rmd160 rsa sha1 sha2_32 sha2_64 sha3 sp800_56a system_rng"

build_rnp() {
    prepare_apt
    rnp_version=$(source_version rnp librnp0)
    botan_version=$(source_version botan libbotan-2-19)
    rnp_prefix="$cache/rnp-${rnp_version#*:}-botan-${botan_version#*:}-mingw64"
    [ -f "$rnp_prefix/.complete" ] && return

    # Botan is configured by a Python script.
    "$root_dir/scripts/setup.sh" --no-build python3
    bzip2_version=$(source_version bzip2 libbz2-1.0)
    jsonc_version=$(source_version json-c libjson-c5)
    log "Building bzip2 $bzip2_version, json-c $jsonc_version, Botan $botan_version and RNP $rnp_version for Windows into $rnp_prefix"
    rm -rf "$rnp_prefix"
    rnp_work="$cache/build/rnp"
    rm -rf "$rnp_work"
    # The static libraries live only as long as the build: librnp.dll holds what it needs of them.
    rnp_deps="$rnp_work/deps"
    mkdir -p "$rnp_deps/lib" "$rnp_deps/include"

    build_rnp_bzip2
    build_rnp_jsonc
    build_rnp_botan
    build_rnp_library
    rm -rf "$rnp_work"
    touch "$rnp_prefix/.complete"
}

# bzip2 has only a Makefile for Unix: its seven library files are compiled by hand.
build_rnp_bzip2() {
    bzip2_src=$(unpack_source bzip2 "$bzip2_version")
    mkdir -p "$rnp_work/bzip2"
    for file in blocksort huffman crctable randtable compress decompress bzlib; do
        $slow "$triple-gcc-posix" -O2 -c "$bzip2_src/$file.c" -o "$rnp_work/bzip2/$file.o"
    done
    "$triple-ar" rcs "$rnp_deps/lib/libbz2.a" "$rnp_work/bzip2/"*.o
    cp "$bzip2_src/bzlib.h" "$rnp_deps/include/"
}

build_rnp_jsonc() {
    jsonc_src=$(unpack_source json-c "$jsonc_version")
    cmake_cross -S "$jsonc_src" -B "$rnp_work/json-c" -DCMAKE_INSTALL_PREFIX="$rnp_deps" \
        -DCLIPWARDEN_WIN_PREFIXES="$rnp_deps" -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON \
        -DBUILD_TESTING=OFF -DDISABLE_WERROR=ON -DDISABLE_EXTRA_LIBS=ON
    $slow cmake --build "$rnp_work/json-c" -j "$jobs" --target json-c
    $slow cmake --install "$rnp_work/json-c"
}

# Botan 2 builds only statically for MinGW, which suits us.
build_rnp_botan() {
    botan_src=$(unpack_source botan "$botan_version")
    # shellcheck disable=SC2086 # one word per module
    rnp_modules=$(echo $rnp_botan_modules | tr ' ' ,)
    $slow python3 "$botan_src/configure.py" --os=mingw --cpu=x86_64 \
        --cc=gcc --cc-bin="$triple-g++-posix" --ar-command="$triple-ar" \
        --build-targets=static --minimized-build --enable-modules="$rnp_modules" \
        --without-documentation --no-install-python-module \
        --with-build-dir="$rnp_work/botan" --prefix="$rnp_deps"
    $slow make -C "$rnp_work/botan" -j "$jobs" libs
    $slow make -C "$rnp_work/botan" install
}

build_rnp_library() {
    rnp_src=$(unpack_source rnp "$rnp_version")
    # Debian's patch takes the version from DEB_VERSION and the time from SOURCE_DATE_EPOCH, as
    # its package build sets them, in place of asking git.
    DEB_VERSION=${rnp_version#*:}
    SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$rnp_src/debian/changelog" -S Timestamp)
    export DEB_VERSION SOURCE_DATE_EPOCH
    # RNP's own find modules for Botan and json-c look under $rnp_deps.
    cmake_cross -S "$rnp_src" -B "$rnp_work/rnp" -DCMAKE_INSTALL_PREFIX="$rnp_prefix" \
        -DCLIPWARDEN_WIN_PREFIXES="$rnp_deps" \
        -DZLIB_INCLUDE_DIR="$archive_prefix/include" -DZLIB_LIBRARY="$archive_prefix/lib/libzlibstatic.a" \
        -DBUILD_SHARED_LIBS=ON -DCRYPTO_BACKEND=botan -DBUILD_TESTING=OFF -DENABLE_DOC=OFF \
        -DENABLE_AEAD=OFF -DENABLE_TWOFISH=OFF -DENABLE_IDEA=OFF -DENABLE_SM2=OFF
    unset DEB_VERSION SOURCE_DATE_EPOCH
    # Only the library: the rnp and rnpkeys programs and the examples stay unbuilt.
    $slow cmake --build "$rnp_work/rnp" -j "$jobs" --target librnp
    $slow cmake --install "$rnp_work/rnp" --component runtime
    $slow cmake --install "$rnp_work/rnp" --component development
    # The DLL holds its dependencies, yet the link interface RNP exports still names them, as
    # targets of its own build that no user defines: find_package(rnp) would fail on them.
    sed -i '/INTERFACE_LINK_LIBRARIES/d' "$rnp_prefix/lib/cmake/rnp/rnp-targets.cmake"
    # Its pkg-config file points into the build folder, which goes; the cross build has no use for it.
    rm -rf "$rnp_prefix/lib/pkgconfig"
}
