// Owning wrappers for Win32 handles: move-only, so a handle is closed exactly once.
#pragma once

#include <windows.h>

#include <cstdint>
#include <utility>

namespace snapmoth {

// A handle closed by Close when the owner goes away. InvalidValue is the handle's "none"
// (0, or -1 for file and search handles).
template <class Handle, auto Close, std::intptr_t InvalidValue = 0>
class Unique {
    static Handle invalid() { return reinterpret_cast<Handle>(InvalidValue); }

public:
    Unique() = default;
    explicit Unique(Handle h) : handle_(h) {}
    ~Unique() { reset(); }
    Unique(Unique&& other) noexcept : handle_(other.release()) {}
    Unique& operator=(Unique&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Unique(const Unique&) = delete;
    Unique& operator=(const Unique&) = delete;

    Handle get() const { return handle_; }
    explicit operator bool() const { return handle_ != invalid(); }
    Handle release() { return std::exchange(handle_, invalid()); }
    void reset(Handle h = invalid()) {
        if (handle_ != invalid()) Close(handle_);
        handle_ = h;
    }
    // For out-parameters of creating calls.
    Handle* put() {
        reset();
        return &handle_;
    }

private:
    Handle handle_ = invalid();
};

namespace detail {
inline void closeKey(HKEY key) { RegCloseKey(key); }
inline void closeHandle(HANDLE h) { CloseHandle(h); }
inline void deleteDc(HDC dc) { DeleteDC(dc); }
inline void deleteGdiObject(HGDIOBJ object) { DeleteObject(object); }
inline void destroyIcon(HICON icon) { DestroyIcon(icon); }
inline void destroyMenu(HMENU menu) { DestroyMenu(menu); }
inline void destroyWindow(HWND window) { DestroyWindow(window); }
inline void findClose(HANDLE find) { FindClose(find); }
}  // namespace detail

using UniqueKey = Unique<HKEY, detail::closeKey>;
using UniqueHandle = Unique<HANDLE, detail::closeHandle>;
using UniqueFile = Unique<HANDLE, detail::closeHandle, -1>;
using UniqueFind = Unique<HANDLE, detail::findClose, -1>;
using UniqueDc = Unique<HDC, detail::deleteDc>;
using UniqueBitmap = Unique<HBITMAP, detail::deleteGdiObject>;
using UniquePalette = Unique<HPALETTE, detail::deleteGdiObject>;
using UniqueFont = Unique<HFONT, detail::deleteGdiObject>;
using UniqueBrush = Unique<HBRUSH, detail::deleteGdiObject>;
using UniqueRegion = Unique<HRGN, detail::deleteGdiObject>;
using UniqueIcon = Unique<HICON, detail::destroyIcon>;
using UniqueMenu = Unique<HMENU, detail::destroyMenu>;
using UniqueWindow = Unique<HWND, detail::destroyWindow>;

// A device context taken from a window with GetDC or GetWindowDC, given back with ReleaseDC.
class WindowDc {
public:
    WindowDc(HWND window, HDC dc) : window_(window), dc_(dc) {}
    ~WindowDc() {
        if (dc_) ReleaseDC(window_, dc_);
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    HDC get() const { return dc_; }
    explicit operator bool() const { return dc_ != nullptr; }

private:
    HWND window_;
    HDC dc_;
};

// Selects an object into a DC for the scope and puts the previous one back.
class ScopedSelect {
public:
    ScopedSelect(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
    ~ScopedSelect() { SelectObject(dc_, previous_); }
    ScopedSelect(const ScopedSelect&) = delete;
    ScopedSelect& operator=(const ScopedSelect&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

}  // namespace snapmoth
