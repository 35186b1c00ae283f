; A running Snapmoth, for the setup and the uninstaller alike: found by its main window's class,
; asked to quit as its tray menu's Quit does (src/ui/main_window_win.h), ended when it has not
; quit after QUIT_WAIT_MS; and started again, as the desktop's user, once the setup is done.

!define MAIN_WINDOW_CLASS "SnapmothMain"
!define QUIT_REQUEST_MESSAGE "Snapmoth.QuitRequest"

!define SYNCHRONIZE 0x00100000
!define PROCESS_TERMINATE 0x0001
!define WAIT_OBJECT_0 0
!define QUIT_WAIT_MS 10000
!define QUIT_ATTEMPTS 5

; 1 once a running Snapmoth was ended.
Var SnapmothEnded

!macro SNAPMOTH_END_FUNCTION PREFIX
; Asks every running Snapmoth of this desktop to quit and waits for it to end.
Function ${PREFIX}endSnapmoth
    System::Call 'user32::RegisterWindowMessageW(w "${QUIT_REQUEST_MESSAGE}") i .r5'
    StrCpy $9 0
    ${Do}
        FindWindow $6 "${MAIN_WINDOW_CLASS}"
        ${IfThen} $6 == 0 ${|} ${ExitDo} ${|}
        StrCpy $SnapmothEnded 1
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
!macroend

!insertmacro SNAPMOTH_END_FUNCTION ""
!insertmacro SNAPMOTH_END_FUNCTION "un."

; Starts the installed Snapmoth through the desktop's shell, as the user the desktop belongs to:
; the setup itself runs elevated, and so would a program it started.
!macro SNAPMOTH_START
    Exec '"$WINDIR\explorer.exe" "$INSTDIR\Snapmoth.exe"'
!macroend
