# Clipwarden's Windows installer, made with NSIS from the program folder, and its check under Wine:
# the resources Windows shows of clipwarden.exe, a silent install over an older version, the
# installed program's window, and a silent uninstall. Sourced by build.sh, whose helpers (log) and
# settings ($root_dir, $build_dir, $cache, $here, $triple, $slow) it uses.

installer_packages="nsis icoutils libxml2-utils xvfb xdotool liblnk-utils"

# The project's version and site host, as the Windows build was configured.
build_setting() {
    sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"
}

# NSIS lines for the program folder $1: into $2 the installer's payload (a File line for each
# file, in the folder it goes to), into $3 its removal (a Delete for each file, then each folder,
# the deepest first). Listed by name, so that the uninstaller removes only what was installed.
write_file_lists() {
    : > "$2"
    : > "$3"
    (cd "$1" && find . -type d | sort) | while read -r dir; do
        dir=${dir#.}
        sub=$(printf '%s' "$dir" | tr / '\\')
        printf 'SetOutPath "$INSTDIR%s"\n' "$sub" >> "$2"
        (cd "$1$dir" && find . -maxdepth 1 -type f | sort) | while read -r file; do
            file=${file#./}
            printf 'File "%s"\n' "$1$dir/$file" >> "$2"
            printf 'Delete "$INSTDIR%s\\%s"\n' "$sub" "$file" >> "$3"
        done
    done
    (cd "$1" && find . -mindepth 1 -type d | sort -r) | while read -r dir; do
        printf 'RMDir "$INSTDIR\\%s"\n' "$(printf '%s' "${dir#./}" | tr / '\\')" >> "$3"
    done
}

# Makes the installer of the program folder $1 as version $2 into $3.
make_installer() {
    lists=$(mktemp -d)
    write_file_lists "$1" "$lists/files.nsh" "$lists/unfiles.nsh"
    # Any warning of makensis (an unknown define, a missing string) fails the build.
    $slow makensis -V2 -WX -NOCD \
        -DVERSION="$2" -DVERSION_QUAD="$2.0" -DSITE_HOST="$(build_setting CLIPWARDEN_SITE_HOST)" \
        -DSIZE_KB="$(du -sk --apparent-size "$1" | cut -f1)" \
        -DFILES="$lists/files.nsh" -DUNFILES="$lists/unfiles.nsh" \
        -DICON="$here/clipwarden.ico" -DOUTFILE="$3" "$here/clipwarden.nsi"
    rm -rf "$lists"
}

build_installer() {
    "$root_dir/scripts/setup.sh" --no-build $installer_packages
    version=$(build_setting CMAKE_PROJECT_VERSION)
    installer="$build_dir/clipwarden-$version-win64-setup.exe"
    log "Making the installer $installer"
    make_installer "$build_dir/dist" "$version" "$installer"
    log "$installer: $(du -h "$installer" | cut -f1)"
}

# --- The check -----------------------------------------------------------------------------------
installer_fail() {
    # printf, not echo: dash's echo reads the backslashes of Windows paths as escapes.
    printf 'Installer check failed: %s\n' "$*" >&2
    exit 1
}

# Says each step, and how long the one before it took.
installer_step() {
    now=$(date +%s)
    [ -z "${step_started:-}" ] || note "took $((now - step_started)) s"
    step_started=$now
    [ $# -eq 0 ] || log "$*"
}

# Lines under a step.
note() {
    printf '   %s\n' "$*"
}

# The resources Windows reads from clipwarden.exe, read back from the built file, in the folder $1.
check_resources() {
    exe="$build_dir/dist/clipwarden.exe"
    into=$1
    wrestool -x --type=14 --name=IDI_ICON1 "$exe" > "$into/icon.ico" 2>/dev/null && [ -s "$into/icon.ico" ] ||
        installer_fail "clipwarden.exe has no icon IDI_ICON1"
    sizes=$(icotool -l "$into/icon.ico" | sed -n 's/.*--width=\([0-9]*\) .*--bit-depth=32 .*/\1/p' | xargs)
    [ "$sizes" = "16 24 32 48 64 128 256" ] || installer_fail "the icon's 32-bit sizes are: $sizes"
    # Each size drawn for the other platforms too must be that very picture.
    icotool -x -o "$into" "$into/icon.ico"
    for picture in 48:packaging/icons/48x48.png 64:_internal/icon.png \
                   128:packaging/icons/128x128.png 256:packaging/icons/256x256.png; do
        size=${picture%%:*}
        ffmpeg -v error -i "$into"/icon_*_"${size}x${size}x32.png" -f rawvideo -pix_fmt rgba - > "$into/in-icon.rgba"
        ffmpeg -v error -i "$root_dir/${picture#*:}" -f rawvideo -pix_fmt rgba - > "$into/drawn.rgba"
        cmp -s "$into/in-icon.rgba" "$into/drawn.rgba" ||
            installer_fail "the icon's ${size}-pixel picture is not ${picture#*:}"
    done

    version=$(build_setting CMAKE_PROJECT_VERSION)
    "$triple-windres" -i "$exe" -O rc > "$into/resources.rc"
    for pair in "CompanyName=$(build_setting CLIPWARDEN_SITE_HOST)" "ProductName=Clipwarden" \
                "OriginalFilename=clipwarden.exe" "InternalName=clipwarden" \
                "FileVersion=$version" "ProductVersion=$version"; do
        found=$(sed -n "s/^ *VALUE \"${pair%%=*}\", \"\(.*\)\"\$/\1/p" "$into/resources.rc")
        [ "$found" = "${pair#*=}" ] || installer_fail "the version resource's ${pair%%=*} is '$found', not '${pair#*=}'"
    done
    grep -q '^ *VALUE "FileDescription", "..*"$' "$into/resources.rc" ||
        installer_fail "the version resource has no FileDescription"
    numbers=$(echo "$version" | sed 's/\./, /g')
    grep -q "^ *FILEVERSION $numbers, 0\$" "$into/resources.rc" ||
        installer_fail "the version resource's FILEVERSION is not $numbers, 0"

    wrestool -x --raw --type=24 --name=1 "$exe" > "$into/manifest.xml" 2>/dev/null && [ -s "$into/manifest.xml" ] ||
        installer_fail "clipwarden.exe has no manifest"
    xmllint --noout "$into/manifest.xml" || installer_fail "the manifest is not well-formed XML"
    for pair in "longPathAware=true" "dpiAwareness=PerMonitorV2" "requestedExecutionLevel/@level=asInvoker" \
                "supportedOS/@Id={8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"; do
        path=$(echo "${pair%%=*}" | sed "s|^\([A-Za-z]*\)|*[local-name()='\1']|")
        found=$(xmllint --xpath "string(//$path)" "$into/manifest.xml")
        [ "$found" = "${pair#*=}" ] || installer_fail "the manifest's ${pair%%=*} is '$found', not '${pair#*=}'"
    done
    note "clipwarden.exe: icon at $sizes pixels, version $version, manifest with longPathAware"
}

# One value of the uninstall entry, as Windows programs read it.
entry_value() {
    wine reg query "HKCU\\$entry_key" /v "$1" 2>/dev/null | tr -d '\r' |
        sed -n "s/^    $1    REG_[A-Z_]*    //p"
}

# The files and folders of the prefix's drive C, but for the temporary folders.
prefix_tree() {
    (cd "$WINEPREFIX/drive_c" && find . -path ./windows/temp -prune -o -path './users/*/Temp' -prune -o -print) |
        sort
}

# Drive C, since before the first install, may have gained only what stdin lists (what the user
# saved, and the folders holding it), and lost nothing.
check_left() {
    sed 's/^/> /' > "$work/expected"
    prefix_tree > "$work/tree-after"
    diff "$work/tree-before" "$work/tree-after" | grep '^[<>]' > "$work/changed" || true
    diff -u "$work/expected" "$work/changed" >&2 ||
        installer_fail "drive C changed otherwise than by what the user saved (> added, < removed)"
    note "Left on drive C since before the first install:"
    sed 's/^> /     /' "$work/changed"
}

# The window titled "Lorvin's Clipwarden", waited for up to a minute.
find_window() {
    tries=0
    until window=$(xdotool search --name "^Lorvin's Clipwarden\$" 2>/dev/null | head -n 1); [ -n "$window" ]; do
        tries=$((tries + 1))
        [ "$tries" -lt 60 ] || return 1
        sleep 1
    done
    echo "$window"
}

# Installs over an older version, starts the installed program from its Start Menu shortcut, and
# uninstalls, in a Wine prefix of its own (the tests' prefix hands Qt another platform and
# plugins) with an X display of its own, so that the installed program runs alone: none of the
# DLLs, plugins or settings of the test runs.
check_installer() (
    "$root_dir/scripts/setup.sh" --no-build $installer_packages
    version=$(build_setting CMAKE_PROJECT_VERSION)
    installer="$build_dir/clipwarden-$version-win64-setup.exe"
    [ -f "$installer" ] || { echo "Build first: $0" >&2; exit 1; }
    work=$(mktemp -d)
    program_pid=""
    xvfb_pid=""
    trap 'installer_cleanup' EXIT
    check_started=$(date +%s)
    installer_step "Checking the resources of clipwarden.exe"
    mkdir "$work/resources"
    check_resources "$work/resources"

    installer_step "Making an installer of an older version, 0.0.1"
    old_version=0.0.1
    [ "$old_version" != "$version" ] || installer_fail "the older version is this one"
    # The same program, with a file that only the older version ships.
    cp -R "$build_dir/dist" "$work/old"
    mkdir "$work/old/imageformats"
    echo "shipped by the older version only" > "$work/old/imageformats/qretired.dll"
    make_installer "$work/old" "$old_version" "$work/old-setup.exe"

    installer_step "Preparing a new Wine prefix and an X display"
    WINEPREFIX="$cache/wine-installer"
    WINEDEBUG=-all
    # No Mono or Gecko to offer, and no Linux menu entries for the shortcuts made.
    WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
    unset WINEPATH QT_QPA_PLATFORM QT_PLUGIN_PATH
    rm -rf "$WINEPREFIX"
    wineboot --init 2>/dev/null
    wineserver --wait
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    tries=0
    until [ -s "$work/display" ]; do
        tries=$((tries + 1))
        [ "$tries" -lt 50 ] || installer_fail "Xvfb did not start: $(cat "$work/xvfb.log")"
        sleep 0.2
    done
    DISPLAY=:$(cat "$work/display")
    export DISPLAY
    # The user's folders, by the paths Linux gives the files in them (drive_c/, not dosdevices/c:/).
    profile_win=$(wine cmd /c echo %USERPROFILE% | tr -d '\r')
    profile=$(realpath "$(winepath -u "$profile_win")")
    # Wine links Documents, Music and the like to the Linux home: here they are folders of the
    # prefix, so that what the check saves stays inside it.
    find "$profile" -maxdepth 1 -type l | while read -r link; do
        rm "$link"
        mkdir "$link"
    done
    local_data=$(realpath "$(winepath -u "$(wine cmd /c echo %LOCALAPPDATA% | tr -d '\r')")")
    start_menu=$(realpath "$(winepath -u "$(wine cmd /c echo %APPDATA% | tr -d '\r')")")/Microsoft/Windows/"Start Menu"/Programs
    install_dir="$local_data/Programs/Clipwarden"
    install_dir_win=$(winepath -w "$install_dir" | tr -d '\r')
    entry_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\Clipwarden'
    prefix_tree > "$work/tree-before"

    installer_step "Installing $old_version silently"
    wine "$work/old-setup.exe" /S || installer_fail "the installer of $old_version exited with $?"
    [ "$(entry_value DisplayVersion)" = "$old_version" ] || installer_fail "no entry for $old_version"
    [ -f "$install_dir/imageformats/qretired.dll" ] || installer_fail "$old_version is not installed"
    # Tools the program fetched since: into _internal\, and into the per-user tool folder.
    fetched="_internal/yt-dlp_win/yt-dlp.exe _internal/yt-dlp_win/_internal/python311.dll _internal/deno.exe"
    for tool in $fetched; do
        mkdir -p "$(dirname "$install_dir/$tool")"
        echo "fetched $tool" > "$install_dir/$tool"
    done
    mkdir -p "$local_data/clipwarden/tools"
    echo "fetched deno.exe" > "$local_data/clipwarden/tools/deno.exe"

    installer_step "Installing $version silently over it"
    wine "$installer" /S || installer_fail "the installer exited with $?"
    for tool in $fetched; do
        [ "$(cat "$install_dir/$tool" 2>/dev/null)" = "fetched $tool" ] || installer_fail "the update lost $tool"
    done
    [ "$(cat "$local_data/clipwarden/tools/deno.exe" 2>/dev/null)" = "fetched deno.exe" ] ||
        installer_fail "the update lost the per-user deno.exe"
    [ ! -e "$install_dir/imageformats" ] || installer_fail "the update left the older version's imageformats\\"
    (cd "$build_dir/dist" && find . -type f) | while read -r file; do
        cmp -s "$build_dir/dist/$file" "$install_dir/$file" || installer_fail "$file is not installed as built"
    done
    note "The fetched tools stayed, the older version's own file went, the program is in $install_dir_win"

    installer_step "Reading the entry in Apps & features"
    size=$(du -sk --apparent-size "$build_dir/dist" | cut -f1)
    for pair in "DisplayName=Clipwarden" "DisplayVersion=$version" \
                "Publisher=$(build_setting CLIPWARDEN_SITE_HOST)" \
                "DisplayIcon=$install_dir_win\\clipwarden.exe,0" "InstallLocation=$install_dir_win" \
                "UninstallString=\"$install_dir_win\\uninstall.exe\"" \
                "QuietUninstallString=\"$install_dir_win\\uninstall.exe\" /S"; do
        found=$(entry_value "${pair%%=*}")
        [ "$found" = "${pair#*=}" ] || installer_fail "the entry's ${pair%%=*} is '$found', not '${pair#*=}'"
        note "${pair%%=*}: $found"
    done
    estimated=$(($(entry_value EstimatedSize)))
    [ "$estimated" -ge $((size * 99 / 100)) ] && [ "$estimated" -le $((size * 101 / 100)) ] ||
        installer_fail "the entry's EstimatedSize is $estimated KiB, the program $size KiB"
    note "EstimatedSize: $estimated KiB"
    # Per user: the machine's own list stays untouched.
    ! wine reg query "HKLM\\$entry_key" >/dev/null 2>&1 || installer_fail "an entry was made for all users"
    wine uninstaller --list | tr -d '\r' | grep -qx '[^|]*|||Clipwarden' ||
        installer_fail "Wine's list of installed programs has no Clipwarden"

    installer_step "Starting the installed program from its Start Menu shortcut"
    shortcut="$start_menu/Clipwarden.lnk"
    [ -f "$shortcut" ] || installer_fail "no shortcut $shortcut"
    lnkinfo "$shortcut" > "$work/shortcut.txt"
    grep -qxF "	Local path			: $install_dir_win\\clipwarden.exe" "$work/shortcut.txt" &&
        grep -qxF "	Working directory		: $profile_win" "$work/shortcut.txt" ||
        installer_fail "the shortcut is not to clipwarden.exe in $profile_win: $(cat "$work/shortcut.txt")"
    wine start "$(winepath -w "$shortcut" | tr -d '\r')" || installer_fail "the shortcut did not start"
    window=$(find_window) || installer_fail "no window titled \"Lorvin's Clipwarden\" within a minute"
    program_pid=$(xdotool getwindowpid "$window")
    # The window's process is the installed executable, with the DLLs and the platform plugin of
    # its own folder, working in the folder the shortcut names.
    [ "$(tr '\0' '\n' < "/proc/$program_pid/cmdline" | head -n 1)" = "$install_dir_win\\clipwarden.exe" ] ||
        installer_fail "the window is not the installed program's"
    for dll in Qt6Core.dll Qt6Widgets.dll platforms/qwindows.dll; do
        grep -qF " $install_dir/$dll" "/proc/$program_pid/maps" ||
            installer_fail "the program did not load its own $dll"
    done
    [ "$(readlink "/proc/$program_pid/cwd")" = "$profile" ] ||
        installer_fail "the program works in $(readlink "/proc/$program_pid/cwd"), not $profile"
    note "Window $window, process $program_pid: $install_dir_win\\clipwarden.exe, working in $profile_win"

    installer_step "Installing and uninstalling while it runs"
    # Both stop at once (the error level NSIS gives an abort by the script), and nothing changes.
    wine "$installer" /S && status=0 || status=$?
    [ "$status" = 2 ] || installer_fail "the installer ran beside the program (exit $status)"
    wine "$install_dir_win\\uninstall.exe" /S "_?=$install_dir_win" && status=0 || status=$?
    [ "$status" = 2 ] || installer_fail "the uninstaller ran beside the program (exit $status)"
    cmp -s "$build_dir/dist/clipwarden.exe" "$install_dir/clipwarden.exe" && [ -n "$(entry_value DisplayName)" ] ||
        installer_fail "the program changed while it ran"

    installer_step "Closing the window"
    xdotool windowfocus --sync "$window" key alt+F4
    tries=0
    while kill -0 "$program_pid" 2>/dev/null; do
        tries=$((tries + 1))
        [ "$tries" -lt 60 ] || installer_fail "the program was still running 30 s after Alt+F4"
        sleep 0.5
    done
    program_pid=""

    installer_step "Uninstalling silently, as Apps & features does"
    # What the user saved: in a folder of their own, in a folder they named relative to the
    # program folder while working there, and into _internal\ itself. Beside them, fetches left
    # unfinished in both tool folders.
    mkdir -p "$profile/Music/Clipwarden" "$install_dir/downloads" \
        "$install_dir/_internal/.clipwarden-fetch-Ab12Cd" "$local_data/clipwarden/tools/.clipwarden-fetch-Xy34Zw"
    for saved in "$profile/Music/Clipwarden/My Video.mp3" "$install_dir/downloads/My Video.mp3" \
                 "$install_dir/_internal/My Video.wav"; do
        echo "saved" > "$saved"
    done
    echo "unfinished" > "$install_dir/_internal/.clipwarden-fetch-Ab12Cd/yt-dlp_win.zip"
    echo "unfinished" > "$local_data/clipwarden/tools/.clipwarden-fetch-Xy34Zw/deno.zip"
    quiet=$(entry_value QuietUninstallString)
    uninstaller=${quiet#\"}
    uninstaller=${uninstaller%%\"*}
    # shellcheck disable=SC2086 # the arguments are words
    wine "$uninstaller" ${quiet##*\"} || installer_fail "the uninstaller exited with $?"
    # The uninstaller runs on from a copy of itself: wait for it, and for Wine to save the registry.
    wineserver --wait
    ! grep -qi clipwarden "$WINEPREFIX/user.reg" "$WINEPREFIX/system.reg" ||
        installer_fail "the registry still names Clipwarden: $(grep -i clipwarden "$WINEPREFIX"/*.reg)"
    [ -z "$(entry_value DisplayName)" ] || installer_fail "the entry is still there"
    ! wine uninstaller --list | grep -q Clipwarden || installer_fail "Wine still lists Clipwarden"
    user=${profile##*/}
    check_left <<LEFT
./users/$user/AppData/Local/Programs
./users/$user/AppData/Local/Programs/Clipwarden
./users/$user/AppData/Local/Programs/Clipwarden/_internal
./users/$user/AppData/Local/Programs/Clipwarden/_internal/My Video.wav
./users/$user/AppData/Local/Programs/Clipwarden/downloads
./users/$user/AppData/Local/Programs/Clipwarden/downloads/My Video.mp3
./users/$user/Music/Clipwarden
./users/$user/Music/Clipwarden/My Video.mp3
LEFT
    for saved in "$profile/Music/Clipwarden/My Video.mp3" "$install_dir/downloads/My Video.mp3" \
                 "$install_dir/_internal/My Video.wav"; do
        [ "$(cat "$saved")" = saved ] || installer_fail "$saved changed"
    done

    installer_step "Installing and uninstalling once more, with nothing saved in the program folder"
    rm -r "$install_dir/downloads" "$install_dir/_internal"
    wine "$installer" /S || installer_fail "the installer exited with $?"
    wine "$install_dir_win\uninstall.exe" /S || installer_fail "the uninstaller exited with $?"
    wineserver --wait
    # The program folder goes too. Windows' folder for per-user programs, which others share, stays.
    check_left <<LEFT
./users/$user/AppData/Local/Programs
./users/$user/Music/Clipwarden
./users/$user/Music/Clipwarden/My Video.mp3
LEFT
    installer_step
    log "Installer check passed in $(($(date +%s) - check_started)) s"
)

installer_cleanup() {
    [ -z "$program_pid" ] || kill "$program_pid" 2>/dev/null || true
    if [ -n "$xvfb_pid" ]; then
        # Wine's own processes end a few seconds after the last program, while they still have
        # their display.
        timeout 60 wineserver --wait || true
        kill "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
