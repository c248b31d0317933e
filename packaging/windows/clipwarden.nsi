; Clipwarden's Windows installer: per user, without administrator rights, into
; %LOCALAPPDATA%\Programs\Clipwarden, with a Start Menu shortcut and an entry in "Apps & features".
; Made by installer.sh, which defines
;   VERSION      the program's version (0.1.0), VERSION_QUAD the same in four parts (0.1.0.0)
;   SITE_HOST    the maker's web host, which Windows shows as the publisher
;   SIZE_KB      the program folder's size in KiB
;   FILES        the File lines of the program folder, UNFILES the lines that remove them
;   ICON         the program's .ico, OUTFILE the installer to write
; Silent use: setup.exe /S installs (/D=FOLDER as the last argument picks another folder), and
; "uninstall.exe /S" uninstalls.

Unicode true
; The program is x86-64 only: a 64-bit installer is one that cannot start where it cannot run.
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel user

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define PRODUCT "Clipwarden"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
; The main window's title, by which a running Clipwarden is found.
!define WINDOW_TITLE "Lorvin's Clipwarden"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
; Where the program fetches yt-dlp and Deno when it cannot write into _internal\ (Qt's
; AppLocalDataLocation for an executable named clipwarden, with tools\ below it).
!define USER_DATA "$LOCALAPPDATA\clipwarden"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An install already there is where an update goes.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION_QUAD}"
; No copyright line: the project states none.
!pragma warning disable 9100
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${SITE_HOST}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; A running Clipwarden holds its files open, and Windows would not let them be replaced or
; removed: wait for it to be closed, or give up (at once when silent).
!macro WAIT_FOR_CLIPWARDEN_CLOSED
    look_for_window:
    FindWindow $0 "" "${WINDOW_TITLE}"
    ${If} $0 != 0
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
            "${PRODUCT} is running. Close its window, then choose Retry." /SD IDCANCEL IDRETRY look_for_window
        SetErrorLevel 2
        Quit
    ${EndIf}
!macroend

Function .onInit
    SetShellVarContext current
    !insertmacro WAIT_FOR_CLIPWARDEN_CLOSED
FunctionEnd

Section
    ; An earlier install takes away its own files first, so that none the new version no longer
    ; ships stays behind; the tools fetched since, the shortcut and the entry stay.
    ${If} ${FileExists} "$INSTDIR\uninstall.exe"
        ExecWait '"$INSTDIR\uninstall.exe" /S /UPGRADE _?=$INSTDIR'
    ${EndIf}

    !include "${FILES}"
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; Started from the menu, Clipwarden works in the user's own folder, as on Linux: a relative
    ; save folder lands there, not in the program folder.
    SetOutPath "$PROFILE"
    CreateShortCut "${SHORTCUT}" "$INSTDIR\clipwarden.exe" "" "$INSTDIR\clipwarden.exe" 0 \
        SW_SHOWNORMAL "" "Save an online video as MP3, WAV or MP4"

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${SITE_HOST}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "http://${SITE_HOST}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\clipwarden.exe,0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
    SetShellVarContext current
    !insertmacro WAIT_FOR_CLIPWARDEN_CLOSED
FunctionEnd

; What the program fetches into a tool folder (toolnames_win.cpp, releasesources.cpp) and the
; folders of fetches left unfinished (updatefolder.cpp), by name: the user may have saved into
; that folder too.
!macro REMOVE_FETCHED_TOOLS FOLDER
    RMDir /r "${FOLDER}\yt-dlp_win"
    Delete "${FOLDER}\deno.exe"
    FindFirst $0 $1 "${FOLDER}\.clipwarden-fetch-*"
    ${DoWhile} $1 != ""
        RMDir /r "${FOLDER}\$1"
        FindNext $0 $1
    ${Loop}
    FindClose $0
    RMDir "${FOLDER}"
!macroend

; Removes what the installer put there and what the program fetched, each by name. Nothing else
; goes: a save folder the user made in the program folder stays, and with it the program folder.
Section "Uninstall"
    !include "${UNFILES}"

    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/UPGRADE" $R1
    ${IfNot} ${Errors}
        ; Before an update: the new version puts its own files, shortcut and entry in place.
        Return
    ${EndIf}

    !insertmacro REMOVE_FETCHED_TOOLS "$INSTDIR\_internal"
    !insertmacro REMOVE_FETCHED_TOOLS "${USER_DATA}\tools"
    RMDir "${USER_DATA}"
    Delete "${SHORTCUT}"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
SectionEnd
