#!/bin/sh
# Builds the Debian package into a temporary folder and checks what apt and dpkg will see of it.
# Usage: check_package.sh CPACK BUILD_DIR VERSION APP_ID
set -eu
cpack=$1 build_dir=$2 version=$3 app_id=$4

for tool in dpkg-deb dpkg-shlibdeps; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIPPED: $tool is not installed (scripts/setup.sh installs dpkg-dev)"
        exit 77
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$cpack" -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
deb="$work/clipwarden_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $deb; cpack made: $(ls "$work")"
dpkg-deb --info "$deb"

# The outside programs, and the libraries found in the executable, not a list kept by hand.
depends=$(dpkg-deb --field "$deb" Depends)
# libqt6network6, libarchive13, librnp0 and libssl3 come from the tool-update module alone.
for package in yt-dlp ffmpeg libqt6widgets6 libqt6network6 libarchive13 librnp0 libssl3 libc6; do
    echo "$depends" | tr ',' '\n' | grep -q "^ *$package\( \|$\)" || fail "Depends lacks $package: $depends"
done

contents=$(dpkg-deb --contents "$deb")
for entry in "./usr/bin/clipwarden" "./usr/lib/clipwarden/clipwarden" \
             "./usr/lib/clipwarden/_internal/background.png" "./usr/lib/clipwarden/_internal/icon.png" \
             "./usr/lib/clipwarden/_internal/clipwarden-guard" \
             "./usr/lib/clipwarden/_internal/clipwarden-toolupdate.so" \
             "./usr/lib/clipwarden/_internal/ffmpeg -> /usr/bin/ffmpeg" \
             "./usr/lib/clipwarden/_internal/ffprobe -> /usr/bin/ffprobe" \
             "./usr/share/applications/$app_id.desktop" "./usr/share/metainfo/$app_id.metainfo.xml" \
             "./usr/share/icons/hicolor/256x256/apps/$app_id.png"; do
    echo "$contents" | grep -qF " $entry" || fail "the package lacks $entry"
done
# ChildProcess runs every child through the guard, so it must run.
echo "$contents" | grep -q '^-rwxr-xr-x .* \./usr/lib/clipwarden/_internal/clipwarden-guard$' \
    || fail "the guard is not executable: $(echo "$contents" | grep clipwarden-guard)"
# Everything under /usr, nothing from the machine that built it.
outside=$(echo "$contents" | awk '{print $6}' | grep -v '^\./usr/' || true)
[ -z "$outside" ] || fail "outside /usr: $outside"

# The module must be the very file whose digest the program holds.
module=_internal/clipwarden-toolupdate.so
packaged=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/lib/clipwarden/$module" | sha256sum | cut -d' ' -f1)
built=$(sha256sum < "$build_dir/dist/$module" | cut -d' ' -f1)
[ "$packaged" = "$built" ] || fail "the packaged $module ($packaged) is not the one built ($built)"

# The launcher goes to the installed program folder, not to where CPack staged it.
launcher=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/clipwarden)
echo "$launcher" | grep -qxF "exec '/usr/lib/clipwarden/clipwarden' \"\$@\"" || fail "launcher: $launcher"
echo "package checked: $deb"
