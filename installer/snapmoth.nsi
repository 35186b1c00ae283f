; The Snapmoth installer: Snapmoth.exe into the per-machine programs folder, the uninstaller
; beside it as unins000.exe (the name the program's Uninstall link looks for) with the NSIS
; uninstaller it runs, unins000.dat (see uninstall_launcher.cpp), a Start-menu shortcut and the
; entry in Add/Remove Programs. Both run silently with /S, and both return when they are done.
; A running Snapmoth is closed first (the user is told, unless silent) and, after an upgrade,
; started again; a file that cannot be written fails the setup (exit code 2).
;
; makensis -DEXE=<Snapmoth.exe> -DLAUNCHER=<unins000.exe> -DVERSION=<x.y.z> -DICON=<snapmoth.ico>
;          -DCODEC32=<32-bit snapmoth-zmbv.dll> -DCODEC64=<64-bit snapmoth-zmbv.dll>
;          -DOUTFILE=<setup path> snapmoth.nsi

Unicode true
!include "LogicLib.nsh"
!include "MUI2.nsh"
!include "FileFunc.nsh"

Name "Snapmoth"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Snapmoth"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
BrandingText " "

!addincludedir "${__FILEDIR__}"
!include "running.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Snapmoth"
!define SHORTCUT "$SMPROGRAMS\Snapmoth.lnk"
; The user's programs that start with Windows; Snapmoth's value there is the option of the
; finish page.
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Snapmoth"
VIAddVersionKey "CompanyName" "Orvelin"
VIAddVersionKey "FileDescription" "Snapmoth Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright (C) 2026 Orvelin"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE installConfirmed
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION runSnapmoth
!define MUI_FINISHPAGE_SHOWREADME
!define MUI_FINISHPAGE_SHOWREADME_TEXT "$(StartWithWindows)"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!define MUI_FINISHPAGE_SHOWREADME_FUNCTION startWithWindows
!define MUI_PAGE_CUSTOMFUNCTION_SHOW finishShown
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE finishLeft
!insertmacro MUI_PAGE_FINISH
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE un.confirmed
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "French"

LangString SnapmothRunning ${LANG_ENGLISH} "Snapmoth is running. It will be closed, then uninstalled."
LangString SnapmothRunning ${LANG_FRENCH} "Snapmoth est en cours d'exécution. Il va être fermé, puis désinstallé."
LangString SnapmothRunningSetup ${LANG_ENGLISH} "Snapmoth is running. It will be closed, then updated."
LangString SnapmothRunningSetup ${LANG_FRENCH} "Snapmoth est en cours d'exécution. Il va être fermé, puis mis à jour."
LangString FileNotWritten ${LANG_ENGLISH} "This file could not be written:"
LangString FileNotWritten ${LANG_FRENCH} "Ce fichier n'a pas pu être écrit :"
LangString FileRetry ${LANG_ENGLISH} "Retry, or Cancel to stop the installation."
LangString FileRetry ${LANG_FRENCH} "Réessayez, ou annulez pour arrêter l'installation."
LangString StartWithWindows ${LANG_ENGLISH} "Start Snapmoth with Windows"
LangString StartWithWindows ${LANG_FRENCH} "Démarrer Snapmoth avec Windows"

; -- the setup ------------------------------------------------------------------------------------

; The directory page's Install: the user learns that a running Snapmoth is closed first.
Function installConfirmed
    FindWindow $6 "${MAIN_WINDOW_CLASS}"
    ${If} $6 != 0
        MessageBox MB_OKCANCEL|MB_ICONINFORMATION "$(SnapmothRunningSetup)" /SD IDOK IDOK +2
        Abort
        Call endSnapmoth
    ${EndIf}
FunctionEnd

; The setup stops with exit code 2, having written neither the shortcut nor the entry in
; Add/Remove Programs: what is installed stays as it was where it could not be written.
Function failSetup
    SetErrorLevel 2
    Abort
FunctionEnd

; A file of the setup written over the one there is. A file that cannot be written (one in use)
; is never passed over in silence: the user may retry, and otherwise the setup fails.
!macro SNAPMOTH_WRITE PATH COMMAND
    ${Do}
        ClearErrors
        ${COMMAND}
        ${IfNot} ${Errors}
            ${Break}
        ${EndIf}
        ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(FileNotWritten)$\r$\n${PATH}$\r$\n$\r$\n$(FileRetry)" /SD IDCANCEL IDRETRY`
            Call failSetup
        ${EndIf}
    ${Loop}
!macroend

; Before anything is written: a running Snapmoth holds its program file.
Section "-close Snapmoth"
    Call endSnapmoth  ; silently, when there was no page to tell it on
SectionEnd

Section "Snapmoth"
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    SetOverwrite try  ; a file that cannot be replaced sets the error flag instead of asking
    !insertmacro SNAPMOTH_WRITE "$INSTDIR\Snapmoth.exe" 'File "/oname=Snapmoth.exe" "${EXE}"'
    !insertmacro SNAPMOTH_WRITE "$INSTDIR\unins000.exe" 'File "/oname=unins000.exe" "${LAUNCHER}"'
    !insertmacro SNAPMOTH_WRITE "$INSTDIR\unins000.dat" 'WriteUninstaller "$INSTDIR\unins000.dat"'
    CreateShortCut "${SHORTCUT}" "$INSTDIR\Snapmoth.exe"
SectionEnd

; The ZMBV codec, installed and uninstalled by sections of its own.
!include "${__FILEDIR__}\codec.nsh"

; Last, once every file is in place: the entry in Add/Remove Programs, with the size they take.
Section "-Add/Remove Programs"
    SetShellVarContext all
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Snapmoth"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Orvelin"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Snapmoth.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\unins000.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\unins000.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0  ; in KiB
SectionEnd

; A silent setup gives back the Snapmoth it closed: the new one, or the old one when the new one
; could not be written.
Function .onInstSuccess
    ${If} ${Silent}
    ${AndIf} $SnapmothEnded == 1
        !insertmacro SNAPMOTH_START
    ${EndIf}
FunctionEnd

Function .onInstFailed
    ${If} ${Silent}
    ${AndIf} $SnapmothEnded == 1
    ${AndIf} ${FileExists} "$INSTDIR\Snapmoth.exe"
        !insertmacro SNAPMOTH_START
    ${EndIf}
FunctionEnd

Function runSnapmoth
    !insertmacro SNAPMOTH_START
FunctionEnd

; The option shows whether Snapmoth starts with Windows now; leaving the page with it set or
; cleared makes it so.
Function finishShown
    ReadRegStr $0 HKCU "${RUN_KEY}" "Snapmoth"
    ${If} $0 != ""
        SendMessage $mui.FinishPage.ShowReadme ${BM_SETCHECK} ${BST_CHECKED} 0
    ${EndIf}
FunctionEnd

Function startWithWindows
    WriteRegStr HKCU "${RUN_KEY}" "Snapmoth" '"$INSTDIR\Snapmoth.exe"'
FunctionEnd

Function finishLeft
    SendMessage $mui.FinishPage.ShowReadme ${BM_GETCHECK} 0 0 $0
    ${If} $0 != ${BST_CHECKED}
        DeleteRegValue HKCU "${RUN_KEY}" "Snapmoth"
    ${EndIf}
FunctionEnd

; -- the uninstaller (unins000.dat, run by unins000.exe from a copy in TEMP) -----------------------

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
    DeleteRegValue HKCU "${RUN_KEY}" "Snapmoth"
    Delete "${SHORTCUT}"
    Delete "$INSTDIR\Snapmoth.exe"
    Delete "$INSTDIR\unins000.dat"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ; unins000.exe, which waits for this, takes itself and the folder away afterwards.
    RMDir "$INSTDIR"
SectionEnd
