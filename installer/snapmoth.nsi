; The Snapmoth installer: Snapmoth.exe into the per-machine programs folder, the uninstaller
; beside it as unins000.exe (the name the program's Uninstall link looks for) with the NSIS
; uninstaller it runs, unins000.dat (see uninstall_launcher.cpp), a Start-menu shortcut and the
; entry in Add/Remove Programs. Both run silently with /S, and both return when they are done.
;
; makensis -DEXE=<Snapmoth.exe> -DLAUNCHER=<unins000.exe> -DVERSION=<x.y.z> -DICON=<snapmoth.ico>
;          -DCODEC32=<32-bit snapmoth-zmbv.dll> -DCODEC64=<64-bit snapmoth-zmbv.dll>
;          -DOUTFILE=<setup path> snapmoth.nsi

Unicode true
!include "LogicLib.nsh"
!include "MUI2.nsh"

Name "Snapmoth"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Snapmoth"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Snapmoth"
!define SHORTCUT "$SMPROGRAMS\Snapmoth.lnk"

; Snapmoth's main window (its class) and the registered message that asks it to quit as its
; tray menu's Quit does (src/ui/main_window_win.h).
!define MAIN_WINDOW_CLASS "SnapmothMain"
!define QUIT_REQUEST_MESSAGE "Snapmoth.QuitRequest"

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
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE un.confirmed
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "French"

LangString SnapmothRunning ${LANG_ENGLISH} "Snapmoth is running. It will be closed, then uninstalled."
LangString SnapmothRunning ${LANG_FRENCH} "Snapmoth est en cours d'exécution. Il va être fermé, puis désinstallé."

Section "Snapmoth"
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    File "${EXE}"
    File "/oname=unins000.exe" "${LAUNCHER}"
    WriteUninstaller "$INSTDIR\unins000.dat"
    CreateShortCut "${SHORTCUT}" "$INSTDIR\Snapmoth.exe"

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

; The ZMBV codec, installed and uninstalled by sections of its own.
!include "${__FILEDIR__}\codec.nsh"

; -- the uninstaller (unins000.dat, run by unins000.exe from a copy in TEMP) -----------------------

!define SYNCHRONIZE 0x00100000
!define PROCESS_TERMINATE 0x0001
!define WAIT_OBJECT_0 0
!define QUIT_WAIT_MS 10000
!define QUIT_ATTEMPTS 5

; Asks every running Snapmoth of this desktop to quit, as its tray menu's Quit does, and waits for
; it to end; one that has not ended after QUIT_WAIT_MS is ended.
Function un.endSnapmoth
    System::Call 'user32::RegisterWindowMessageW(w "${QUIT_REQUEST_MESSAGE}") i .r5'
    StrCpy $9 0
    ${Do}
        FindWindow $6 "${MAIN_WINDOW_CLASS}"
        ${IfThen} $6 == 0 ${|} ${ExitDo} ${|}
        System::Call 'user32::GetWindowThreadProcessId(p r6, *i 0 r7)'
        System::Call 'kernel32::OpenProcess(i ${SYNCHRONIZE}|${PROCESS_TERMINATE}, i 0, i r7) p .r8'
        System::Call 'user32::PostMessageW(p r6, i r5, p 0, p 0)'
        ${If} $8 P<> 0
            System::Call 'kernel32::WaitForSingleObject(p r8, i ${QUIT_WAIT_MS}) i .r4'
            ${If} $4 != ${WAIT_OBJECT_0}
                System::Call 'kernel32::TerminateProcess(p r8, i 1)'
                System::Call 'kernel32::WaitForSingleObject(p r8, i ${QUIT_WAIT_MS})'
            ${EndIf}
            System::Call 'kernel32::CloseHandle(p r8)'
        ${EndIf}
        IntOp $9 $9 + 1
    ${LoopUntil} $9 >= ${QUIT_ATTEMPTS}
FunctionEnd

; The confirmation page's Uninstall: the user learns that a running Snapmoth is closed first.
Function un.confirmed
    FindWindow $6 "${MAIN_WINDOW_CLASS}"
    ${If} $6 != 0
        MessageBox MB_OKCANCEL|MB_ICONINFORMATION "$(SnapmothRunning)" /SD IDOK IDOK +2
        Abort
        Call un.endSnapmoth
    ${EndIf}
FunctionEnd

Section "Uninstall"
    SetShellVarContext all
    Call un.endSnapmoth  ; silently, when there was no page to tell it on
    Delete "${SHORTCUT}"
    Delete "$INSTDIR\Snapmoth.exe"
    Delete "$INSTDIR\unins000.dat"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ; unins000.exe, which waits for this, takes itself and the folder away afterwards.
    RMDir "$INSTDIR"
SectionEnd
