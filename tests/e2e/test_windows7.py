"""Snapmoth.exe, and the unins000.exe the installer puts beside it, start on Windows 7 SP1: the
loader refuses a program whose import table names a function or DLL the system lacks ("entry
point not found") before its first instruction, so every static import must exist there. What is
newer is looked up at run time."""
from __future__ import annotations

import pytest

from conftest import BUILD
from pe_imports import has_delay_imports, imports

# Everything the programs import, each checked against the exports of Windows 7 SP1. A new
# import fails the test until it is checked too and added here (or looked up at run time).
WINDOWS_7 = {
    "advapi32.dll": "RegCloseKey RegCreateKeyExW RegOpenKeyExW RegQueryValueExW RegSetValueExW",
    "avifil32.dll": "AVIFileExit AVIFileInit AVISaveOptions AVISaveOptionsFree IID_IAVIStream",
    "comctl32.dll": "DefSubclassProc InitCommonControlsEx RemoveWindowSubclass SetWindowSubclass",
    "comdlg32.dll": "GetOpenFileNameW",
    "gdi32.dll": "GetClipBox GetTextExtentPoint32W GetTextMetricsW SelectClipRgn SetRectRgn SetDIBColorTable SetPaletteEntries BitBlt CreateCompatibleBitmap CreateCompatibleDC CreateDIBSection CreateFontIndirectW "
                 "CreatePalette CreateRectRgn CreateSolidBrush DeleteDC DeleteObject GdiFlush GetDIBits GetDeviceCaps "
                 "GetObjectW GetSystemPaletteEntries RealizePalette SelectObject SelectPalette "
                 "SetBkColor SetStretchBltMode SetTextColor StretchDIBits",
    "kernel32.dll": "AcquireSRWLockExclusive ReleaseSRWLockExclusive SleepConditionVariableSRW WakeAllConditionVariable "
                    "GetFullPathNameW SearchPathW CancelWaitableTimer SetFileTime CreateEventW CreateWaitableTimerExW CreateWaitableTimerW FormatMessageA GetDiskFreeSpaceExW LocalFree QueryPerformanceCounter QueryPerformanceFrequency SetWaitableTimer AddVectoredExceptionHandler CloseHandle CreateEventA CreateFileW CreateMutexW CreateProcessW "
                    "CreateSemaphoreA DeleteCriticalSection DeleteFileW DuplicateHandle EnterCriticalSection "
                    "CopyFileW CreateDirectoryW GetCommandLineW GetExitCodeProcess GetFileAttributesW GetTempPathW "
                    "MoveFileExW RemoveDirectoryW SetCurrentDirectoryW "
                    "ExitProcess FindClose FindFirstFileW FindNextFileW FormatMessageW FreeLibrary GetCurrentProcess "
                    "GetCurrentProcessId GetCurrentThread GetCurrentThreadId GetEnvironmentVariableW "
                    "GetFileAttributesExW GetFileSizeEx GetFileTime GetHandleInformation GetLastError GetModuleFileNameW "
                    "GetModuleHandleA GetModuleHandleW GetProcAddress GetProcessAffinityMask GetStartupInfoW "
                    "GetSystemTimeAsFileTime GetThreadContext GetThreadPriority GetTickCount64 "
                    "InitializeCriticalSection IsDBCSLeadByteEx IsDebuggerPresent LeaveCriticalSection LoadLibraryA "
                    "LoadLibraryW MulDiv MultiByteToWideChar OpenProcess OutputDebugStringA RaiseException ReadFile "
                    "ReleaseSemaphore RemoveVectoredExceptionHandler ResetEvent ResumeThread SetEndOfFile SetEvent "
                    "SetFilePointerEx SetFileTime SetLastError SetProcessAffinityMask SetThreadContext SetThreadPriority "
                    "SetUnhandledExceptionFilter Sleep SuspendThread TerminateProcess TlsAlloc TlsGetValue TlsSetValue "
                    "TryEnterCriticalSection VirtualProtect VirtualQuery WaitForMultipleObjects WaitForSingleObject "
                    "WideCharToMultiByte WriteFile",
    "msvcrt.dll": "__mb_cur_max __p__commode __p__fmode __p__wcmdln __set_app_type __setusermatherr "
                  "__wgetmainargs __winitenv _amsg_exit _beginthreadex _cexit _close _endthreadex _errno _initterm "
                  "_iob _onexit _read _setjmp3 _strdup _ultoa abort atoi calloc exit fprintf fputc fputs fputwc free "
                  "fwprintf fwrite localeconv longjmp malloc memchr memcmp memcpy memmove memset printf realloc "
                  "setlocale signal strchr strcmp strerror strlen strncmp towlower vfprintf wcslen",
    "msvfw32.dll": "ICCompress ICGetInfo ICClose ICOpen ICSendMessage ICSeqCompressFrame ICSeqCompressFrameEnd ICSeqCompressFrameStart",
    "oleacc.dll": "CreateStdAccessibleObject LresultFromObject",
    "ole32.dll": "CoCreateInstance OleInitialize",
    "oleaut32.dll": "OleCreatePictureIndirect SysAllocString VariantInit",
    "shell32.dll": "FindExecutableW ShellExecuteW Shell_NotifyIconW",
    "user32.dll": "EqualRect BeginPaint EndPaint GetNextDlgTabItem MsgWaitForMultipleObjectsEx PeekMessageW AdjustWindowRectEx AppendMenuW CheckMenuItem CreatePopupMenu CreateWindowExW DefWindowProcW "
                  "DestroyIcon DestroyMenu DestroyWindow DispatchMessageW DrawFocusRect DrawIconEx DrawTextW "
                  "EnableWindow EnumWindows FillRect FindWindowW GetActiveWindow GetAncestor GetAsyncKeyState "
                  "GetClientRect GetCursorInfo GetCursorPos GetDC GetDesktopWindow GetDlgCtrlID GetFocus GetForegroundWindow "
                  "GetIconInfo GetLastActivePopup GetMessageW GetMonitorInfoW GetParent GetSubMenu GetSysColor GetSysColorBrush "
                  "GetSystemMetrics GetWindowDC GetWindowLongW GetWindowRect GetWindowTextLengthW InflateRect "
                  "GetWindowTextW GetWindowThreadProcessId InvalidateRect IntersectRect IsChild IsDialogMessageW IsIconic "
                  "IsWindow IsWindowEnabled IsWindowVisible KillTimer LoadCursorW LoadImageW MessageBoxW "
                  "MonitorFromPoint MonitorFromRect MonitorFromWindow NotifyWinEvent PostMessageW PostQuitMessage RedrawWindow "
                  "RegisterClassExW RegisterWindowMessageW ReleaseDC SendMessageW SetFocus SetForegroundWindow "
                  "SetMenuItemInfoW SetRect SetTimer SetWindowLongW SetWindowPos SetWindowRgn SetWindowTextW ShowWindow "
                  "SystemParametersInfoW TrackPopupMenuEx TranslateMessage WindowFromPoint",
    "winmm.dll": "mmioStringToFOURCCW timeBeginPeriod timeEndPeriod",
}

# Functions of the DLLs above that Windows 7 lacks and that a program like this one reaches for;
# the program looks up the ones it uses at run time.
NEWER_THAN_WINDOWS_7 = {
    "user32.dll": "GetDpiForWindow GetDpiForSystem AdjustWindowRectExForDpi GetSystemMetricsForDpi "
                  "SystemParametersInfoForDpi SetThreadDpiAwarenessContext SetProcessDpiAwarenessContext "
                  "GetWindowDpiAwarenessContext GetAwarenessFromDpiAwarenessContext EnableNonClientDpiScaling "
                  "SetProcessDpiAwareness GetPointerInfo",
    "kernel32.dll": "GetSystemTimePreciseAsFileTime SetThreadDescription GetThreadDescription "
                    "CreateFile2 GetCurrentThreadStackLimits WaitOnAddress WakeByAddressSingle WakeByAddressAll",
    "gdi32.dll": "GetFontResourceInfoW",
}
# DLLs Windows 7 does not have at all.
NOT_ON_WINDOWS_7 = {"shcore.dll", "ucrtbase.dll", "vcruntime140.dll", "d2d1.dll", "dcomp.dll", "windows.ui.dll"}

DPI_FUNCTIONS = {"GetDpiForWindow", "GetDpiForSystem", "AdjustWindowRectExForDpi"}


def names(table: dict[str, str]) -> dict[str, set[str]]:
    return {dll: set(functions.split()) for dll, functions in table.items()}


@pytest.fixture(scope="module", params=["Snapmoth.exe", "installer/unins000.exe"])
def imported(request) -> dict[str, set[str]]:
    exe = BUILD / "win" / request.param
    assert exe.is_file(), f"{exe} is missing: build the Windows tree first"
    assert not has_delay_imports(exe), "delay-loaded imports would fail at their first call instead"
    return imports(exe)


def test_the_lists_do_not_contradict_each_other():
    allowed, newer = names(WINDOWS_7), names(NEWER_THAN_WINDOWS_7)
    assert not {(dll, f) for dll in newer for f in newer[dll] & allowed.get(dll, set())}
    assert not NOT_ON_WINDOWS_7 & set(allowed)
    assert DPI_FUNCTIONS <= newer["user32.dll"]


def test_the_program_imports_nothing_newer_than_windows_7(imported):
    newer = names(NEWER_THAN_WINDOWS_7)
    problems = [f"{dll}: the DLL is not part of Windows 7" for dll in sorted(set(imported) & NOT_ON_WINDOWS_7)]
    problems += [f"{dll}!{f} is newer than Windows 7" for dll in sorted(imported)
                 for f in sorted(imported[dll] & newer.get(dll, set()))]
    assert not problems, "\n".join(problems)
    assert not {f for functions in imported.values() for f in functions} & DPI_FUNCTIONS


def test_every_import_is_one_checked_against_windows_7(imported):
    allowed = names(WINDOWS_7)
    unchecked = [f"{dll}!{f}" for dll in sorted(imported) for f in sorted(imported[dll] - allowed.get(dll, set()))]
    assert not unchecked, ("imports not checked against Windows 7 SP1 yet (look each up in its DLL's exports there, "
                           "then add it to WINDOWS_7, or look it up at run time):\n" + "\n".join(unchecked))
