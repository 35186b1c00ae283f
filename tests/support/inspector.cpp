// inspector.exe: lets the end-to-end tests read what a user would see under Wine (registry values
// with their raw bytes, windows and their controls, processes) and set up registry values.
// One subcommand per call, or `serve`: one request per stdin line, one JSON answer per line.
#include "utf8.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <oleacc.h>
#include <tlhelp32.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using Args = std::vector<std::wstring>;

// ---------------------------------------------------------------------------------------------
// Text and JSON

std::wstring fromUtf8(std::string_view text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string hexOf(const std::uint8_t* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> bytesOfHex(std::wstring_view hex) {
    auto nibble = [](wchar_t c) -> int {
        if (c >= L'0' && c <= L'9') return c - L'0';
        if (c >= L'a' && c <= L'f') return c - L'a' + 10;
        if (c >= L'A' && c <= L'F') return c - L'A' + 10;
        return -1;
    };
    if (hex.size() % 2) return std::nullopt;
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = nibble(hex[i]);
        const int lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}

// Builds one JSON document on a single line (the serve mode answers one line per request).
class Json {
public:
    Json& beginObject() { return open('{'); }
    Json& endObject() { return close('}'); }
    Json& beginArray() { return open('['); }
    Json& endArray() { return close(']'); }

    Json& key(std::string_view name) {
        separate();
        quote(name);
        out_ += ':';
        afterKey_ = true;
        return *this;
    }
    Json& value(std::string_view text) {
        separate();
        quote(text);
        return *this;
    }
    Json& value(std::wstring_view text) { return value(std::string_view(toUtf8(text))); }
    Json& value(const wchar_t* text) { return value(std::wstring_view(text)); }
    Json& value(const char* text) { return value(std::string_view(text)); }
    Json& value(long long number) {
        separate();
        out_ += std::to_string(number);
        return *this;
    }
    Json& value(unsigned long number) { return value(static_cast<long long>(number)); }
    Json& value(long number) { return value(static_cast<long long>(number)); }
    Json& value(int number) { return value(static_cast<long long>(number)); }
    Json& value(unsigned number) { return value(static_cast<long long>(number)); }
    Json& value(bool flag) {
        separate();
        out_ += flag ? "true" : "false";
        return *this;
    }
    Json& null() {
        separate();
        out_ += "null";
        return *this;
    }
    template <class T>
    Json& field(std::string_view name, T v) {
        key(name);
        return value(v);
    }
    // A value that already is JSON text.
    Json& raw(std::string_view json) {
        separate();
        out_ += json;
        return *this;
    }
    Json& rect(std::string_view name, const RECT& r) {
        return key(name).beginArray().value(r.left).value(r.top).value(r.right).value(r.bottom).endArray();
    }

    const std::string& text() const { return out_; }

private:
    Json& open(char c) {
        separate();
        out_ += c;
        first_ = true;
        return *this;
    }
    Json& close(char c) {
        out_ += c;
        first_ = false;
        return *this;
    }
    void separate() {
        if (afterKey_) {
            afterKey_ = false;
            return;
        }
        if (!first_ && !out_.empty()) out_ += ',';
        first_ = false;
    }
    void quote(std::string_view text) {
        out_ += '"';
        for (const char c : text) {
            const auto u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                out_ += '\\';
                out_ += c;
            } else if (u < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
                out_ += escaped;
            } else {
                out_ += c;
            }
        }
        out_ += '"';
    }

    std::string out_;
    bool first_ = true;
    bool afterKey_ = false;
};

struct Failure {
    std::string message;
};

Json errorJson(std::string_view message) {
    Json j;
    j.beginObject().field("error", message).endObject();
    return j;
}

// ---------------------------------------------------------------------------------------------
// Owned handles

struct KeyCloser {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using Key = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

struct HandleCloser {
    void operator()(HANDLE h) const { CloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// ---------------------------------------------------------------------------------------------
// Registry

std::string ansiOf(std::wstring_view text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The bytes the ANSI query returns: the program compares its texts against both forms.
std::optional<std::vector<std::uint8_t>> ansiData(HKEY key, std::wstring_view name) {
    const std::string ansiName = ansiOf(name);
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, ansiName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    std::vector<std::uint8_t> data(size + 2);
    DWORD got = size;
    if (RegQueryValueExA(key, ansiName.c_str(), nullptr, &type, data.data(), &got) != ERROR_SUCCESS)
        return std::nullopt;
    data.resize(got);
    return data;
}

void dumpKey(Json& j, HKEY key) {
    DWORD subkeyCount = 0, maxSubkeyLen = 0, valueCount = 0, maxNameLen = 0, maxDataLen = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeyCount, &maxSubkeyLen, nullptr, &valueCount, &maxNameLen,
                     &maxDataLen, nullptr, nullptr);
    j.field("exists", true);
    j.key("values").beginArray();
    for (DWORD i = 0;; ++i) {
        std::wstring name(maxNameLen + 1, L'\0');
        DWORD nameLen = maxNameLen + 1;
        std::vector<std::uint8_t> data(maxDataLen + 2);
        DWORD dataLen = maxDataLen;
        DWORD type = 0;
        const LONG rc = RegEnumValueW(key, i, name.data(), &nameLen, nullptr, &type, data.data(), &dataLen);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) throw Failure{"RegEnumValueW failed: " + std::to_string(rc)};
        name.resize(nameLen);
        j.beginObject().field("name", std::wstring_view(name)).field("type", type);
        j.field("data", std::string_view(hexOf(data.data(), dataLen)));
        j.key("data_a");
        if (const auto a = ansiData(key, name)) {
            j.value(std::string_view(hexOf(a->data(), a->size())));
        } else {
            j.null();
        }
        j.endObject();
    }
    j.endArray();
    j.key("subkeys").beginObject();
    for (DWORD i = 0;; ++i) {
        std::wstring name(maxSubkeyLen + 1, L'\0');
        DWORD nameLen = maxSubkeyLen + 1;
        const LONG rc = RegEnumKeyExW(key, i, name.data(), &nameLen, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) throw Failure{"RegEnumKeyExW failed: " + std::to_string(rc)};
        name.resize(nameLen);
        HKEY raw = nullptr;
        if (RegOpenKeyExW(key, name.c_str(), 0, KEY_READ, &raw) != ERROR_SUCCESS) continue;
        const Key sub(raw);
        j.key(toUtf8(name)).beginObject();
        dumpKey(j, sub.get());
        j.endObject();
    }
    j.endObject();
}

// A key path is under HKEY_CURRENT_USER unless it starts with HKLM\ or HKCR\ for the machine's
// keys or the classes. (Wine's classes root shows HKLM\Software\Classes only, not the user's.)
struct KeyPath {
    HKEY root;
    std::wstring path;
};

KeyPath keyPathOf(const std::wstring& text) {
    for (const auto& [prefix, root] : {std::pair{L"HKLM\\", HKEY_LOCAL_MACHINE}, std::pair{L"HKCR\\", HKEY_CLASSES_ROOT}}) {
        if (text.starts_with(prefix)) return {root, text.substr(std::wcslen(prefix))};
    }
    return {HKEY_CURRENT_USER, text};
}

Json regDump(const Args& a) {
    if (a.size() != 1) throw Failure{"usage: reg-dump KEY"};
    Json j;
    j.beginObject();
    HKEY raw = nullptr;
    const KeyPath where = keyPathOf(a[0]);
    if (RegOpenKeyExW(where.root, where.path.c_str(), 0, KEY_READ, &raw) != ERROR_SUCCESS) {
        j.field("exists", false);
    } else {
        const Key key(raw);
        dumpKey(j, key.get());
    }
    j.endObject();
    return j;
}

Json regSet(const Args& a) {
    if (a.size() != 4) throw Failure{"usage: reg-set KEY NAME TYPE HEXDATA"};
    const auto data = bytesOfHex(a[3]);
    if (!data) throw Failure{"bad hex data"};
    const DWORD type = std::wcstoul(a[2].c_str(), nullptr, 10);
    HKEY raw = nullptr;
    const KeyPath where = keyPathOf(a[0]);
    LONG rc = RegCreateKeyExW(where.root, where.path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &raw, nullptr);
    if (rc != ERROR_SUCCESS) throw Failure{"RegCreateKeyExW failed: " + std::to_string(rc)};
    const Key key(raw);
    // RegSetValueExW adds a terminating NUL to a string type when the caller seems to have
    // forgotten it (the character after the data is a NUL). Non-NUL bytes after the data keep
    // exactly the bytes asked for.
    std::vector<std::uint8_t> buffer(*data);
    buffer.insert(buffer.end(), {0xff, 0xff, 0xff, 0xff});
    rc = RegSetValueExW(key.get(), a[1].c_str(), 0, type, buffer.data(), static_cast<DWORD>(data->size()));
    if (rc != ERROR_SUCCESS) throw Failure{"RegSetValueExW failed: " + std::to_string(rc)};
    Json j;
    j.beginObject().field("ok", true).endObject();
    return j;
}

Json regDelete(const Args& a) {
    if (a.size() != 1) throw Failure{"usage: reg-delete KEY"};
    const KeyPath where = keyPathOf(a[0]);
    const LONG rc = RegDeleteTreeW(where.root, where.path.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) throw Failure{"RegDeleteTreeW failed: " + std::to_string(rc)};
    Json j;
    j.beginObject().field("ok", true).field("existed", rc == ERROR_SUCCESS).endObject();
    return j;
}

// ---------------------------------------------------------------------------------------------
// Windows

std::wstring textOf(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return text;
}

std::wstring classOf(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

long long idOf(HWND window) { return static_cast<long long>(reinterpret_cast<std::uintptr_t>(window)); }

// The window's rectangle in the client coordinates of another window.
RECT rectIn(HWND window, HWND reference) {
    RECT r{};
    GetWindowRect(window, &r);
    MapWindowPoints(HWND_DESKTOP, reference, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

struct RegionDeleter {
    void operator()(HRGN region) const { DeleteObject(region); }
};

// Shown and drawn: visible, and not cut down to nothing by an empty window region.
bool onScreen(HWND window) {
    if (!IsWindowVisible(window)) return false;
    const std::unique_ptr<std::remove_pointer_t<HRGN>, RegionDeleter> region(CreateRectRgn(0, 0, 0, 0));
    return GetWindowRgn(window, region.get()) != NULLREGION;
}

void commonFields(Json& j, HWND window) {
    const auto style = static_cast<unsigned long>(GetWindowLongW(window, GWL_STYLE));
    j.field("hwnd", idOf(window));
    j.field("class", std::wstring_view(classOf(window)));
    j.field("text", std::wstring_view(textOf(window)));
    j.field("visible", IsWindowVisible(window) != FALSE);
    j.field("ws_visible", (style & WS_VISIBLE) != 0);
    j.field("on_screen", onScreen(window));
    j.field("enabled", IsWindowEnabled(window) != FALSE);
    j.field("style", style);
    j.field("exstyle", static_cast<unsigned long>(GetWindowLongW(window, GWL_EXSTYLE)));
}

// A message to a window of another program that gives up when that program does not answer (it
// may be busy in a loop that dispatches nothing).
constexpr UINT kAnswerMs = 1000;

LRESULT askWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kAnswerMs, &result)) return -1;
    return static_cast<LRESULT>(result);
}

// A combo box's list and its selection, which its window text does not show to another program.
void comboFields(Json& j, HWND combo) {
    j.field("selected", static_cast<long long>(askWindow(combo, CB_GETCURSEL, 0, 0)));
    j.key("items").beginArray();
    const LRESULT count = askWindow(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = askWindow(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        std::wstring item(length > 0 ? static_cast<std::size_t>(length) + 1 : 1, L'\0');
        const LRESULT got =
            length > 0 ? askWindow(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item.data())) : 0;
        item.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        j.value(std::wstring_view(item));
    }
    j.endArray();
}

void childrenOf(Json& j, HWND parent, HWND top, int depth) {
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        j.beginObject();
        commonFields(j, child);
        j.field("id", static_cast<long long>(GetDlgCtrlID(child)));
        j.field("parent", idOf(parent));
        j.field("depth", depth);
        j.rect("rect", rectIn(child, parent));
        j.rect("rect_in_top", rectIn(child, top));
        if (classOf(child) == L"ComboBox") comboFields(j, child);
        j.endObject();
        childrenOf(j, child, top, depth + 1);
    }
}

BOOL CALLBACK collectWindow(HWND window, LPARAM param) {
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
    return TRUE;
}

struct WindowFilter {
    std::optional<DWORD> pid;
    std::optional<std::wstring> title;
};

Json windows(const Args& a) {
    WindowFilter filter;
    for (std::size_t i = 0; i + 1 < a.size(); i += 2) {
        if (a[i] == L"--pid") {
            filter.pid = std::wcstoul(a[i + 1].c_str(), nullptr, 10);
        } else if (a[i] == L"--title") {
            filter.title = a[i + 1];
        } else {
            throw Failure{"usage: windows [--pid N] [--title T]"};
        }
    }
    if (a.size() % 2) throw Failure{"usage: windows [--pid N] [--title T]"};

    std::vector<HWND> tops;
    EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&tops));

    Json j;
    j.beginObject();
    j.field("foreground", idOf(GetForegroundWindow()));
    j.key("windows").beginArray();
    for (HWND window : tops) {
        DWORD pid = 0;
        const DWORD thread = GetWindowThreadProcessId(window, &pid);
        if (filter.pid && *filter.pid != pid) continue;
        if (filter.title && *filter.title != textOf(window)) continue;
        RECT outer{}, client{};
        GetWindowRect(window, &outer);
        GetClientRect(window, &client);
        j.beginObject();
        commonFields(j, window);
        j.field("title", std::wstring_view(textOf(window)));
        j.field("pid", pid).field("tid", thread);
        j.rect("rect", outer);
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        j.key("client_origin").beginArray().value(origin.x).value(origin.y).endArray();
        j.key("client_size").beginArray().value(client.right).value(client.bottom).endArray();
        j.field("iconic", IsIconic(window) != FALSE);
        j.field("has_menu", GetMenu(window) != nullptr);
        j.field("owner", idOf(GetWindow(window, GW_OWNER)));
        j.key("children").beginArray();
        childrenOf(j, window, window, 1);
        j.endArray();
        j.endObject();
    }
    j.endArray();
    j.endObject();
    return j;
}

// GetAsyncKeyState of a virtual key. Wine keeps the "pressed since the last query" bit per
// desktop, not per program: reading it here clears it for every program, so a test learns whether
// a program has read a key press since it was made (the bit is 0 then).
Json keyState(const Args& a) {
    if (a.size() != 1) throw Failure{"usage: keystate VK"};
    const SHORT state = GetAsyncKeyState(static_cast<int>(std::wcstol(a[0].c_str(), nullptr, 10)));
    Json j;
    j.beginObject().field("down", (state & 0x8000) != 0).field("pressed_since", (state & 1) != 0).endObject();
    return j;
}

// The standard arrow pointer as DrawIconEx draws it over black and over white: its hot spot,
// size and the two pictures (blue, green, red, unused; rows top-down), from which its look over
// any picture of pure colours follows channel by channel.
Json arrow(const Args& a) {
    if (!a.empty()) throw Failure{"usage: arrow"};
    const HCURSOR cursor = LoadCursorW(nullptr, IDC_ARROW);
    ICONINFO info{};
    if (!cursor || !GetIconInfo(cursor, &info)) throw Failure{"no arrow"};
    BITMAP mask{};
    GetObjectW(info.hbmMask, sizeof mask, &mask);
    const int width = mask.bmWidth;
    const int height = info.hbmColor ? mask.bmHeight : mask.bmHeight / 2;  // AND and XOR masks, one above the other
    DeleteObject(info.hbmMask);  // the copies GetIconInfo made are ours
    if (info.hbmColor) DeleteObject(info.hbmColor);
    Json j;
    j.beginObject()
        .field("hot_x", static_cast<unsigned long>(info.xHotspot))
        .field("hot_y", static_cast<unsigned long>(info.yHotspot))
        .field("width", width)
        .field("height", height);
    for (const auto& [name, background] : {std::pair{"over_black", 0}, std::pair{"over_white", 0xff}}) {
        BITMAPINFO format{};
        format.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        const std::unique_ptr<std::remove_pointer_t<HDC>, decltype(&DeleteDC)> dc(CreateCompatibleDC(nullptr), DeleteDC);
        const std::unique_ptr<std::remove_pointer_t<HGDIOBJ>, decltype(&DeleteObject)> section(
            CreateDIBSection(dc.get(), &format, DIB_RGB_COLORS, &bits, nullptr, 0), DeleteObject);
        if (!dc || !section || !bits) throw Failure{"no section"};
        const HGDIOBJ previous = SelectObject(dc.get(), section.get());
        const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
        std::memset(bits, background, bytes);
        DrawIconEx(dc.get(), 0, 0, cursor, 0, 0, 0, nullptr, DI_NORMAL);
        GdiFlush();
        j.field(name, hexOf(static_cast<const std::uint8_t*>(bits), bytes));
        SelectObject(dc.get(), previous);  // before the section goes
    }
    j.endObject();
    return j;
}

Json foreground(const Args& a) {
    if (!a.empty()) throw Failure{"usage: foreground"};
    HWND window = GetForegroundWindow();
    // The keyboard focus inside the foreground window's thread.
    GUITHREADINFO gui{};
    gui.cbSize = sizeof gui;
    const HWND focus = window && GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &gui) ? gui.hwndFocus
                                                                                                   : nullptr;
    Json j;
    j.beginObject().field("hwnd", idOf(window)).field("title", std::wstring_view(textOf(window)));
    j.field("focus", idOf(focus)).endObject();
    return j;
}

// Makes the top-level window that Wine shows as the X window XID the foreground window, as a
// click into it would. Wine keeps a window's X window in its "__wine_x11_whole_window" property.
Json activate(const Args& a) {
    if (a.size() != 1) throw Failure{"usage: activate XID"};
    const auto xid = static_cast<UINT_PTR>(std::wcstoull(a[0].c_str(), nullptr, 10));
    std::vector<HWND> tops;
    EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&tops));
    for (HWND window : tops) {
        if (reinterpret_cast<UINT_PTR>(GetPropW(window, L"__wine_x11_whole_window")) != xid) continue;
        SetForegroundWindow(window);
        Json j;
        j.beginObject().field("hwnd", idOf(window)).field("foreground", GetForegroundWindow() == window).endObject();
        return j;
    }
    throw Failure{"no window shows as X window " + toUtf8(a[0])};
}

BOOL CALLBACK collectButton(HWND child, LPARAM param) {
    if (classOf(child) == L"Button") reinterpret_cast<std::vector<HWND>*>(param)->push_back(child);
    return TRUE;
}

// The check state of every button inside a window (BM_GETCHECK): what a user sees as pressed.
Json checks(const Args& a) {
    if (a.size() != 1) throw Failure{"usage: checks HWND"};
    const HWND parent = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::wcstoull(a[0].c_str(), nullptr, 10)));
    if (!IsWindow(parent)) throw Failure{"no window " + toUtf8(a[0])};
    std::vector<HWND> buttons;
    EnumChildWindows(parent, collectButton, reinterpret_cast<LPARAM>(&buttons));
    Json j;
    j.beginObject().key("checks").beginObject();
    for (HWND button : buttons) {
        DWORD_PTR state = 0;
        if (!SendMessageTimeoutW(button, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 5000, &state)) {
            throw Failure{"BM_GETCHECK got no answer"};
        }
        j.field(std::to_string(idOf(button)), static_cast<long long>(state));
    }
    j.endObject().endObject();
    return j;
}

// What the window says is at a screen point (WM_NCHITTEST: HTCLIENT, HTCAPTION, HTCLOSE, ...).
Json hitTest(const Args& a) {
    if (a.size() != 3) throw Failure{"usage: hittest HWND X Y"};
    const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::wcstoull(a[0].c_str(), nullptr, 10)));
    const LPARAM point = MAKELPARAM(std::wcstol(a[1].c_str(), nullptr, 10), std::wcstol(a[2].c_str(), nullptr, 10));
    DWORD_PTR hit = 0;
    if (!SendMessageTimeoutW(window, WM_NCHITTEST, 0, point, SMTO_ABORTIFHUNG, 5000, &hit)) {
        throw Failure{"WM_NCHITTEST got no answer"};
    }
    Json j;
    j.beginObject().field("hit", static_cast<long long>(static_cast<LRESULT>(hit))).endObject();
    return j;
}

// ---------------------------------------------------------------------------------------------
// Popup menus
//
// Another process's menu cannot be read from here (GetMenuItemInfo fails on its HMENU under
// Wine), so menu_probe.dll, beside this program, hooks the popup window's thread: Wine loads the
// DLL into that process, and its hook answers the probe message with the items as JSON, sent
// back here with WM_COPYDATA.

std::string g_probeAnswer;
bool g_probeAnswered = false;

LRESULT CALLBACK probeReplyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        g_probeAnswer.assign(static_cast<const char*>(data->lpData), data->cbData);
        g_probeAnswered = true;
        return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND probeReplyWindow() {
    static const HWND window = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = probeReplyProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"SnapmothTestProbeReply";
        RegisterClassW(&wc);
        return CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    }();
    return window;
}

HMODULE probeModule() {
    static const HMODULE module = [] {
        std::wstring path(MAX_PATH, L'\0');
        path.resize(GetModuleFileNameW(nullptr, path.data(), MAX_PATH));
        path.resize(path.find_last_of(L'\\') + 1);
        return LoadLibraryW((path + L"menu_probe.dll").c_str());
    }();
    return module;
}

struct HookCloser {
    void operator()(HHOOK hook) const { UnhookWindowsHookEx(hook); }
};
using Hook = std::unique_ptr<std::remove_pointer_t<HHOOK>, HookCloser>;

std::string probeMenu(HWND popup) {
    const HMODULE module = probeModule();
    if (!module) throw Failure{"menu_probe.dll could not be loaded"};
    const auto proc = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(module, "MenuProbeHook")));
    if (!proc) throw Failure{"menu_probe.dll has no MenuProbeHook"};
    const HWND reply = probeReplyWindow();
    const Hook hook(SetWindowsHookExW(WH_CALLWNDPROC, proc, module, GetWindowThreadProcessId(popup, nullptr)));
    if (!hook) throw Failure{"SetWindowsHookEx failed: " + std::to_string(GetLastError())};
    static const UINT probe = RegisterWindowMessageW(L"SnapmothTestMenuProbe");
    g_probeAnswer.clear();
    g_probeAnswered = false;
    DWORD_PTR ignored = 0;
    // The reply comes in while this call waits: a waiting sender handles messages sent to it.
    SendMessageTimeoutW(popup, probe, reinterpret_cast<WPARAM>(reply), 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    if (!g_probeAnswered) throw Failure{"the menu probe did not answer"};
    return g_probeAnswer;
}

// The popup menus a process shows now (class "#32768", visible), the latest opened first, each
// with its window's rectangle and its items (texts, check marks, submenus, places on screen).
Json popupMenus(const Args& a) {
    if (a.size() != 1) throw Failure{"usage: menus PID"};
    const DWORD pid = std::wcstoul(a[0].c_str(), nullptr, 10);
    std::vector<HWND> tops;
    EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&tops));
    Json j;
    j.beginObject().key("menus").beginArray();
    for (HWND window : tops) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner != pid || classOf(window) != L"#32768" || !IsWindowVisible(window)) continue;
        RECT r{};
        GetWindowRect(window, &r);
        j.beginObject().field("hwnd", idOf(window)).rect("rect", r);
        j.key("menu").raw(probeMenu(window));
        j.endObject();
    }
    j.endArray().endObject();
    return j;
}

// ---------------------------------------------------------------------------------------------
// Processes

Json procs(const Args& a) {
    if (!a.empty()) throw Failure{"usage: procs"};
    const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.get() == INVALID_HANDLE_VALUE) throw Failure{"CreateToolhelp32Snapshot failed"};
    Json j;
    j.beginObject().key("processes").beginArray();
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        j.beginObject()
            .field("pid", entry.th32ProcessID)
            .field("ppid", entry.th32ParentProcessID)
            .field("exe", entry.szExeFile)
            .endObject();
    }
    j.endArray().field("self", GetCurrentProcessId()).endObject();
    return j;
}

Handle openProcess(const std::wstring& pidText, DWORD access) {
    const DWORD pid = std::wcstoul(pidText.c_str(), nullptr, 10);
    Handle process(OpenProcess(access, FALSE, pid));
    if (!process) throw Failure{"no process " + toUtf8(pidText)};
    return process;
}

// Waits until the process waits for input with an empty queue: its start-up has run to the
// message loop.
Json idle(const Args& a) {
    if (a.size() != 2) throw Failure{"usage: idle PID TIMEOUT_MS"};
    const Handle process = openProcess(a[0], PROCESS_QUERY_INFORMATION | SYNCHRONIZE);
    const DWORD rc = WaitForInputIdle(process.get(), std::wcstoul(a[1].c_str(), nullptr, 10));
    Json j;
    j.beginObject().field("idle", rc == 0).field("result", static_cast<unsigned long>(rc)).endObject();
    return j;
}

Json kill(const Args& a) {
    if (a.size() != 1) throw Failure{"usage: kill PID"};
    const Handle process = openProcess(a[0], PROCESS_TERMINATE | SYNCHRONIZE);
    TerminateProcess(process.get(), 1);
    const bool ended = WaitForSingleObject(process.get(), 10000) == WAIT_OBJECT_0;
    Json j;
    j.beginObject().field("ended", ended).endObject();
    return j;
}

// The environment this process was given: how tests learn what Wine hands a started program.
Json environment(const Args& a) {
    if (!a.empty()) throw Failure{"usage: env"};
    Json j;
    j.beginObject().key("vars").beginObject();
    const std::unique_ptr<wchar_t, decltype(&FreeEnvironmentStringsW)> block(GetEnvironmentStringsW(),
                                                                             FreeEnvironmentStringsW);
    for (const wchar_t* entry = block.get(); *entry; entry += std::wcslen(entry) + 1) {
        const std::wstring_view text(entry);
        const std::size_t equals = text.find(L'=', 1);  // names like "=C:" start with one
        if (equals == std::wstring_view::npos) continue;
        j.field(toUtf8(text.substr(0, equals)), text.substr(equals + 1));
    }
    j.endObject().endObject();
    return j;
}

// ---------------------------------------------------------------------------------------------
// Messages, window shapes and held files

HWND windowOf(const std::wstring& text) {
    const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::wcstoull(text.c_str(), nullptr, 10)));
    if (!IsWindow(window)) throw Failure{"no window " + toUtf8(text)};
    return window;
}

long long numberOf(const std::wstring& text) { return std::wcstoll(text.c_str(), nullptr, 0); }

// Sends a message and waits for the window's thread to handle it: a message sent to another
// thread is handled only between that thread's other messages, so its answer also says that the
// handler running before it has returned.
Json sendMessage(const Args& a) {
    if (a.size() != 5) throw Failure{"usage: send HWND MSG WPARAM LPARAM TIMEOUT_MS"};
    DWORD_PTR result = 0;
    const bool answered =
        SendMessageTimeoutW(windowOf(a[0]), static_cast<UINT>(numberOf(a[1])), static_cast<WPARAM>(numberOf(a[2])),
                            static_cast<LPARAM>(numberOf(a[3])), SMTO_NORMAL, static_cast<UINT>(numberOf(a[4])),
                            &result) != 0;
    Json j;
    j.beginObject().field("answered", answered).field("result", static_cast<long long>(result)).endObject();
    return j;
}

Json postMessage(const Args& a) {
    if (a.size() != 4) throw Failure{"usage: post HWND MSG WPARAM LPARAM"};
    const bool posted = PostMessageW(windowOf(a[0]), static_cast<UINT>(numberOf(a[1])),
                                     static_cast<WPARAM>(numberOf(a[2])), static_cast<LPARAM>(numberOf(a[3]))) != 0;
    Json j;
    j.beginObject().field("posted", posted).endObject();
    return j;
}

// Gives a window of another program a new style and rectangle, without activating it or
// changing its place in the z-order (a popup style lets it take sizes its frame would forbid).
Json reshape(const Args& a) {
    if (a.size() != 6) throw Failure{"usage: reshape HWND STYLE X Y W H"};
    const HWND window = windowOf(a[0]);
    SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(numberOf(a[1])));
    const bool moved = SetWindowPos(window, nullptr, static_cast<int>(numberOf(a[2])), static_cast<int>(numberOf(a[3])),
                                    static_cast<int>(numberOf(a[4])), static_cast<int>(numberOf(a[5])),
                                    SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED) != 0;
    RECT r{};
    GetWindowRect(window, &r);
    Json j;
    j.beginObject().field("moved", moved).rect("rect", r).endObject();
    return j;
}

// Files held open without sharing, so that no other program can open them, until released.
std::vector<std::pair<std::wstring, Handle>> g_heldFiles;

Json holdFile(const Args& a) {
    if (a.size() != 1) throw Failure{"usage: hold-file PATH"};
    Handle file(CreateFileW(a[0].c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        file.release();
        throw Failure{"CreateFileW failed: " + std::to_string(GetLastError())};
    }
    g_heldFiles.emplace_back(a[0], std::move(file));
    Json j;
    j.beginObject().field("held", true).endObject();
    return j;
}

Json releaseFile(const Args& a) {
    if (a.size() != 1) throw Failure{"usage: release-file PATH"};
    const auto before = g_heldFiles.size();
    std::erase_if(g_heldFiles, [&](const auto& held) { return held.first == a[0]; });
    Json j;
    j.beginObject().field("released", before != g_heldFiles.size()).endObject();
    return j;
}

// ---------------------------------------------------------------------------------------------
// Timers held back: timer_gate.dll, beside this program, hooks the window's thread and drops that
// timer's WM_TIMER from its queue while the hook is on (see timer_gate.cpp); the test runs the
// timer's work itself then, by sending the message.

constexpr const wchar_t* kHeldTimerProperty = L"SnapmothTestHeldTimer";
constexpr const wchar_t* kHeldCountProperty = L"SnapmothTestHeldCount";

std::vector<std::pair<HWND, Hook>> g_timerGates;

HMODULE timerGateModule() {
    static const HMODULE module = [] {
        std::wstring path(MAX_PATH, L'\0');
        path.resize(GetModuleFileNameW(nullptr, path.data(), MAX_PATH));
        path.resize(path.find_last_of(L'\\') + 1);
        return LoadLibraryW((path + L"timer_gate.dll").c_str());
    }();
    return module;
}

Json holdTimer(const Args& a) {
    if (a.size() != 2) throw Failure{"usage: hold-timer HWND ID"};
    const HWND window = windowOf(a[0]);
    const UINT_PTR id = std::wcstoul(a[1].c_str(), nullptr, 10);
    for (const auto& gate : g_timerGates) {
        if (gate.first == window) throw Failure{"a timer of that window is held already"};
    }
    const HMODULE module = timerGateModule();
    if (!module) throw Failure{"timer_gate.dll could not be loaded"};
    const auto proc = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(module, "TimerGateHook")));
    if (!proc) throw Failure{"timer_gate.dll has no TimerGateHook"};
    RemovePropW(window, kHeldCountProperty);
    if (!SetPropW(window, kHeldTimerProperty, reinterpret_cast<HANDLE>(id + 1)))
        throw Failure{"SetProp failed: " + std::to_string(GetLastError())};
    Hook hook(SetWindowsHookExW(WH_GETMESSAGE, proc, module, GetWindowThreadProcessId(window, nullptr)));
    if (!hook) {
        RemovePropW(window, kHeldTimerProperty);
        throw Failure{"SetWindowsHookEx failed: " + std::to_string(GetLastError())};
    }
    g_timerGates.emplace_back(window, std::move(hook));
    Json j;
    j.beginObject().field("held", true).endObject();
    return j;
}

// Lets the timer run again; "held_back": how many of its messages the thread took and dropped.
Json releaseTimer(const Args& a) {
    if (a.size() != 1) throw Failure{"usage: release-timer HWND"};
    const HWND window = windowOf(a[0]);
    const auto before = g_timerGates.size();
    std::erase_if(g_timerGates, [&](const auto& gate) { return gate.first == window; });
    const auto count = reinterpret_cast<UINT_PTR>(GetPropW(window, kHeldCountProperty));
    RemovePropW(window, kHeldTimerProperty);
    RemovePropW(window, kHeldCountProperty);
    Json j;
    j.beginObject().field("released", before != g_timerGates.size()).field("held_back", static_cast<long long>(count));
    j.endObject();
    return j;
}

// ---------------------------------------------------------------------------------------------
// What screen readers read: the Active Accessibility object of a window (its client area), asked
// for its name, role, state and keyboard shortcut as a screen reader asks, across the process
// boundary.

struct ComReleaser {
    void operator()(IUnknown* object) const { object->Release(); }
};
template <class T>
using ComPtr = std::unique_ptr<T, ComReleaser>;

struct BstrFree {
    void operator()(BSTR text) const { SysFreeString(text); }
};

void initialiseCom() {
    static const HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    (void)initialised;
}

Json accessible(const Args& a) {
    if (a.empty()) throw Failure{"usage: accessible HWND..."};
    initialiseCom();
    Json j;
    j.beginObject().key("objects").beginArray();
    for (const std::wstring& text : a) {
        const HWND window = windowOf(text);
        j.beginObject().field("hwnd", idOf(window));
        IAccessible* raw = nullptr;
        const HRESULT found =
            AccessibleObjectFromWindow(window, OBJID_CLIENT, IID_IAccessible, reinterpret_cast<void**>(&raw));
        if (FAILED(found) || !raw) {
            j.field("error", static_cast<long long>(found)).endObject();
            continue;
        }
        const ComPtr<IAccessible> object(raw);
        VARIANT self{};
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        BSTR name = nullptr;
        j.key("name");
        if (object->get_accName(self, &name) == S_OK && name) {
            const std::unique_ptr<OLECHAR, BstrFree> owned(name);
            j.value(std::wstring_view(name, SysStringLen(name)));
        } else {
            j.null();
        }
        VARIANT role{};
        j.key("role");
        if (SUCCEEDED(object->get_accRole(self, &role)) && role.vt == VT_I4) {
            j.value(static_cast<long long>(role.lVal));
        } else {
            j.null();
        }
        VariantClear(&role);
        VARIANT state{};
        j.key("state");
        if (SUCCEEDED(object->get_accState(self, &state)) && state.vt == VT_I4) {
            j.value(static_cast<long long>(state.lVal));
        } else {
            j.null();
        }
        VariantClear(&state);
        BSTR shortcut = nullptr;
        j.key("shortcut");
        if (object->get_accKeyboardShortcut(self, &shortcut) == S_OK && shortcut) {
            const std::unique_ptr<OLECHAR, BstrFree> owned(shortcut);
            j.value(std::wstring_view(shortcut, SysStringLen(shortcut)));
        } else {
            j.null();
        }
        j.endObject();
    }
    j.endArray().endObject();
    return j;
}

// ---------------------------------------------------------------------------------------------
// What screen readers hear: the accessibility events a process raises (NotifyWinEvent), taken
// out of context as a screen reader takes them, by a thread of the inspector's own that hooks
// them and keeps them until asked.

struct HeardEvent {
    DWORD event;
    HWND window;
    LONG object;
    LONG child;
};

std::mutex g_heardLock;
std::vector<HeardEvent> g_heard;
HANDLE g_listener = nullptr;
DWORD g_listenerId = 0;

void CALLBACK onWinEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD) {
    const std::lock_guard lock(g_heardLock);
    g_heard.push_back({event, window, object, child});
}

struct ListenerStart {
    DWORD pid;
    DWORD event;
    HANDLE ready;
    bool hooked = false;
};

DWORD WINAPI listen(void* parameter) {
    auto* start = static_cast<ListenerStart*>(parameter);
    const HWINEVENTHOOK hook =
        SetWinEventHook(start->event, start->event, nullptr, onWinEvent, start->pid, 0, WINEVENT_OUTOFCONTEXT);
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the queue, for the quit message
    start->hooked = hook != nullptr;
    SetEvent(start->ready);  // start is gone after this
    if (!hook) return 1;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    UnhookWinEvent(hook);
    return 0;
}

Json heardEvents() {
    const std::lock_guard lock(g_heardLock);
    Json j;
    j.beginObject().key("events").beginArray();
    for (const HeardEvent& e : g_heard) {
        j.beginObject()
            .field("event", static_cast<unsigned long>(e.event))
            .field("hwnd", idOf(e.window))
            .field("object", e.object)
            .field("child", e.child)
            .endObject();
    }
    j.endArray().endObject();
    return j;
}

void stopListening() {
    if (!g_listener) return;
    PostThreadMessageW(g_listenerId, WM_QUIT, 0, 0);
    WaitForSingleObject(g_listener, 10000);
    CloseHandle(g_listener);
    g_listener = nullptr;
}

// Starts hearing one kind of event (EVENT_OBJECT_NAMECHANGE, say) of the process; what was heard
// before is forgotten.
Json listenStart(const Args& a) {
    if (a.size() != 2) throw Failure{"usage: listen PID EVENT"};
    stopListening();
    {
        const std::lock_guard lock(g_heardLock);
        g_heard.clear();
    }
    ListenerStart start{static_cast<DWORD>(numberOf(a[0])), static_cast<DWORD>(numberOf(a[1])),
                        CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    g_listener = CreateThread(nullptr, 0, listen, &start, 0, &g_listenerId);
    if (!g_listener) throw Failure{"CreateThread failed"};
    WaitForSingleObject(start.ready, 10000);
    CloseHandle(start.ready);
    if (!start.hooked) {
        stopListening();
        throw Failure{"SetWinEventHook failed"};
    }
    Json j;
    j.beginObject().field("listening", true).endObject();
    return j;
}

// The events heard so far, oldest first.
Json heard(const Args& a) {
    if (!a.empty()) throw Failure{"usage: heard"};
    return heardEvents();
}

Json listenStop(const Args& a) {
    if (!a.empty()) throw Failure{"usage: listen-stop"};
    stopListening();
    return heardEvents();
}

// ---------------------------------------------------------------------------------------------
// Dispatch

struct Command {
    const wchar_t* name;
    Json (*run)(const Args&);
};

constexpr Command kCommands[] = {
    {L"reg-dump", regDump}, {L"reg-set", regSet}, {L"reg-delete", regDelete}, {L"windows", windows},
    {L"procs", procs},      {L"idle", idle},      {L"kill", kill},
    {L"env", environment}, {L"arrow", arrow}, {L"foreground", foreground}, {L"activate", activate},
    {L"keystate", keyState}, {L"checks", checks},
    {L"menus", popupMenus}, {L"hittest", hitTest},
    {L"send", sendMessage}, {L"post", postMessage}, {L"reshape", reshape},
    {L"hold-file", holdFile}, {L"release-file", releaseFile}, {L"hold-timer", holdTimer},
    {L"release-timer", releaseTimer}, {L"accessible", accessible}, {L"listen", listenStart}, {L"heard", heard},
    {L"listen-stop", listenStop},
};

Json dispatch(const Args& words) {
    if (words.empty()) throw Failure{"no command"};
    for (const Command& command : kCommands) {
        if (words[0] == command.name) return command.run(Args(words.begin() + 1, words.end()));
    }
    throw Failure{"unknown command " + toUtf8(words[0])};
}

Json runSafely(const Args& words) {
    try {
        return dispatch(words);
    } catch (const Failure& failure) {
        return errorJson(failure.message);
    }
}

void writeLine(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// A request line holds the words of one command, each as the hex of its UTF-8 bytes, separated
// by blanks: no quoting rules to get wrong between Python and the Windows command line.
Args wordsOfLine(const std::string& line) {
    Args words;
    std::size_t start = 0;
    while (start < line.size()) {
        std::size_t end = line.find(' ', start);
        if (end == std::string::npos) end = line.size();
        const std::string word = line.substr(start, end - start);
        if (word == "-") {
            words.emplace_back();  // the empty word, which has no hex digits
        } else if (!word.empty()) {
            const auto bytes = bytesOfHex(fromUtf8(word));
            if (!bytes) throw Failure{"bad request word"};
            words.push_back(fromUtf8(std::string(bytes->begin(), bytes->end())));
        }
        start = end + 1;
    }
    return words;
}

int serve() {
    std::string line;
    for (int c; (c = std::fgetc(stdin)) != EOF;) {
        if (c == '\r') continue;
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        try {
            writeLine(runSafely(wordsOfLine(line)).text());
        } catch (const Failure& failure) {
            writeLine(errorJson(failure.message).text());
        }
        line.clear();
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
    Args words(argv + 1, argv + argc);
    if (words.size() == 1 && words[0] == L"serve") return serve();
    const Json answer = runSafely(words);
    writeLine(answer.text());
    return answer.text().starts_with("{\"error\"") ? 2 : 0;
}
