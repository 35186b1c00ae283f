; The Snapmoth installer: Snapmoth.exe into the per-machine programs folder, its uninstaller
; beside it as unins000.exe (the name the program's Uninstall link looks for), a Start-menu
; shortcut and the entry in Add/Remove Programs. Both run silently with /S.
;
; makensis -DEXE=<path to Snapmoth.exe> -DVERSION=<x.y.z> -DOUTFILE=<setup path> snapmoth.nsi

Unicode true
!include "MUI2.nsh"

Name "Snapmoth"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Snapmoth"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Snapmoth"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Snapmoth"
VIAddVersionKey "CompanyName" "Orvelin"
VIAddVersionKey "FileDescription" "Snapmoth Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright (C) 2026 Orvelin"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "French"

Section "Snapmoth"
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    File "${EXE}"
    WriteUninstaller "$INSTDIR\unins000.exe"
    CreateShortCut "$SMPROGRAMS\Snapmoth.lnk" "$INSTDIR\Snapmoth.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Snapmoth"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Orvelin"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Snapmoth.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\unins000.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\unins000.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    SetShellVarContext all
    Delete "$SMPROGRAMS\Snapmoth.lnk"
    Delete "$INSTDIR\Snapmoth.exe"
    Delete "$INSTDIR\unins000.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
