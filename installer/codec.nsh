; The ZMBV codec of snapmoth-zmbv.dll, offered in the system's compression dialog: the 32-bit DLL
; into the 32-bit system folder and the 32-bit registry view's Drivers32, and on 64-bit Windows
; the 64-bit DLL into the 64-bit ones too. A ZMBV codec registered by anything else is left as
; it is; what was installed is remembered, so that the uninstaller removes that and nothing else.
;
; Included by snapmoth.nsi, which defines CODEC32 and CODEC64 (the two DLLs' paths).

!include "LogicLib.nsh"
!include "x64.nsh"

!define DRIVERS32_KEY "Software\Microsoft\Windows NT\CurrentVersion\Drivers32"
!define CODEC_VALUE "vidc.ZMBV"
!define CODEC_DLL "snapmoth-zmbv.dll"
; Which views got our codec: values Installed32 and Installed64, 1 or 0 (32-bit registry view).
!define CODEC_MARK_KEY "Software\Orvelin\Snapmoth\Codec"

; Registers the DLL already copied as $SYSDIR\${CODEC_DLL} in the current registry view, unless
; another ZMBV codec is registered there; $0 is 1 when ours is registered, else 0.
Function codecRegister
    ReadRegStr $1 HKLM "${DRIVERS32_KEY}" "${CODEC_VALUE}"
    ${If} $1 == ""
    ${OrIf} $1 == "${CODEC_DLL}"
        WriteRegStr HKLM "${DRIVERS32_KEY}" "${CODEC_VALUE}" "${CODEC_DLL}"
        StrCpy $0 1
    ${Else}
        StrCpy $0 0
    ${EndIf}
FunctionEnd

Section "ZMBV codec"
    ; A copy in use by a running player stays as it is: the one it replaces is the same codec.
    SetOverwrite try
    ReadRegStr $1 HKLM "${DRIVERS32_KEY}" "${CODEC_VALUE}"
    ${If} $1 == ""
    ${OrIf} $1 == "${CODEC_DLL}"
        SetOutPath "$SYSDIR"
        File "/oname=${CODEC_DLL}" "${CODEC32}"
    ${EndIf}
    Call codecRegister
    WriteRegDWORD HKLM "${CODEC_MARK_KEY}" "Installed32" $0

    ${If} ${RunningX64}
        ${DisableX64FSRedirection}
        SetRegView 64
        ReadRegStr $1 HKLM "${DRIVERS32_KEY}" "${CODEC_VALUE}"
        ${If} $1 == ""
        ${OrIf} $1 == "${CODEC_DLL}"
            SetOutPath "$SYSDIR"
            File "/oname=${CODEC_DLL}" "${CODEC64}"
        ${EndIf}
        Call codecRegister
        SetRegView 32
        ${EnableX64FSRedirection}
        WriteRegDWORD HKLM "${CODEC_MARK_KEY}" "Installed64" $0
    ${EndIf}
    SetOverwrite on
    SetOutPath "$INSTDIR"
SectionEnd

; Removes our registration and DLL from the current registry view and system folder, if the
; setup installed them ($0 = 1) and the registration is still ours.
Function un.codecRemove
    ${If} $0 == 1
        ReadRegStr $1 HKLM "${DRIVERS32_KEY}" "${CODEC_VALUE}"
        ${If} $1 == "${CODEC_DLL}"
            DeleteRegValue HKLM "${DRIVERS32_KEY}" "${CODEC_VALUE}"
        ${EndIf}
        Delete /REBOOTOK "$SYSDIR\${CODEC_DLL}"
    ${EndIf}
FunctionEnd

Section "un.ZMBV codec"
    ReadRegDWORD $0 HKLM "${CODEC_MARK_KEY}" "Installed32"
    Call un.codecRemove
    ${If} ${RunningX64}
        ReadRegDWORD $0 HKLM "${CODEC_MARK_KEY}" "Installed64"
        ${DisableX64FSRedirection}
        SetRegView 64
        Call un.codecRemove
        SetRegView 32
        ${EnableX64FSRedirection}
    ${EndIf}
    DeleteRegKey HKLM "${CODEC_MARK_KEY}"
    DeleteRegKey /ifempty HKLM "Software\Orvelin\Snapmoth"
    DeleteRegKey /ifempty HKLM "Software\Orvelin"
SectionEnd
