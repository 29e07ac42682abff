// Reads the running installer's window the way a user sees it and prints one
// JSON line, for the end-to-end scripts: the main window (visibility, style,
// outer and client rectangles, screen), its controls (class, id, text,
// rectangle, state, centre on screen for clicks) and any message box of the
// same process. Run under Wine beside the installer.
//   korvan-probe.exe            the state (exit code 2: a window did not answer)
//   korvan-probe.exe close      posts WM_CLOSE to the main window
//   korvan-probe.exe resources EXE FOLDER
//                               the icon group's images as JSON; the page
//                               (unpacked) and the manifest written to FOLDER
//   korvan-probe.exe settext ID TEXT
//                               sets a control's text, as no user could in a
//                               read-only box (the empty-folder case)
#include <windows.h>
#include <commctrl.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "core/os/text.h"
#include "core/webview/webview_host.h"
#include "tests/windows/window_search.h"
#include "tools/Installer/res/resource_ids.h"

using nlohmann::json;
using korvan::wideToUtf8;

namespace {

// Set when a window did not answer: the state printed would be wrong.
bool incomplete = false;

// WM_GETTEXT itself: GetWindowTextW does not ask controls of other processes.
std::string text(HWND window) {
  DWORD_PTR length = 0, got = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, 5000, &length)) {
    incomplete = true;
    return {};
  }
  std::wstring buffer(length + 1, L'\0');
  if (!SendMessageTimeoutW(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(buffer.data()),
                           SMTO_NORMAL, 5000, &got)) {
    incomplete = true;
    return {};
  }
  buffer.resize(got <= length ? got : length);
  return wideToUtf8(buffer);
}

std::string className(HWND window) {
  wchar_t name[128] = {};
  GetClassNameW(window, name, 128);
  return wideToUtf8(name);
}

json rect(const RECT& r) {
  return {{"x", r.left}, {"y", r.top}, {"w", r.right - r.left}, {"h", r.bottom - r.top}};
}

json centreOnScreen(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  return {{"x", (r.left + r.right) / 2}, {"y", (r.top + r.bottom) / 2}};
}

json controls(HWND parent) {
  json list = json::array();
  // Children in creation order.
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    const std::string cls = className(child);
    json c = {{"class", cls},
              {"id", GetDlgCtrlID(child)},
              {"text", text(child)},
              {"rect", rect(r)},
              {"style", GetWindowLongW(child, GWL_STYLE)},
              {"enabled", IsWindowEnabled(child) != FALSE},
              {"visible", IsWindowVisible(child) != FALSE},
              {"centre", centreOnScreen(child)}};
    if (_stricmp(cls.c_str(), "Button") == 0)
      c["check"] = SendMessageW(child, BM_GETCHECK, 0, 0);
    if (cls == "msctls_progress32") c["pos"] = SendMessageW(child, PBM_GETPOS, 0, 0);
    if (_stricmp(cls.c_str(), "Edit") == 0) {
      DWORD start = 0, end = 0;
      SendMessageW(child, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                   reinterpret_cast<LPARAM>(&end));
      c["selection"] = {start, end};
    }
    list.push_back(c);
  }
  return list;
}

// A message box is a top-level dialog of the installer's process.
HWND messageBoxOf(DWORD process) {
  return korvan::test::visibleWindowOf(process, [](HWND w) { return className(w) == "#32770"; });
}

json box(HWND dialog) {
  json b = {{"caption", text(dialog)}, {"text", ""}};
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    const int id = GetDlgCtrlID(child);
    if (id == 0xFFFF && _stricmp(className(child).c_str(), "Static") == 0)
      b["text"] = text(child);  // the message box's text control
    if (id == IDOK) b["ok"] = centreOnScreen(child);
  }
  return b;
}

json state() {
  const HWND window = FindWindowW(L"KorvanInstallerWindowClass", nullptr);
  if (!window) return {{"found", false}};
  RECT outer, client;
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(style) & ~WS_VISIBLE, FALSE, 0);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  json s = {{"found", true},
            {"title", text(window)},
            {"visible", IsWindowVisible(window) != FALSE},
            {"style", static_cast<uint32_t>(style)},
            {"exStyle", static_cast<uint32_t>(GetWindowLongW(window, GWL_EXSTYLE))},
            {"window", rect(outer)},
            {"client", {{"x", origin.x}, {"y", origin.y}, {"w", client.right}, {"h", client.bottom}}},
            {"insets", {{"left", -frame.left}, {"top", -frame.top}, {"right", frame.right},
                        {"bottom", frame.bottom}}},
            {"screen", {{"w", GetSystemMetrics(SM_CXSCREEN)}, {"h", GetSystemMetrics(SM_CYSCREEN)}}},
            {"controls", controls(window)},
            {"box", nullptr}};
  // Where the caption's close box is, for a real click on it.
  TITLEBARINFOEX bar{};
  bar.cbSize = sizeof bar;
  const RECT& close = bar.rgrect[5];
  if (SendMessageW(window, WM_GETTITLEBARINFOEX, 0, reinterpret_cast<LPARAM>(&bar)) &&
      close.right > close.left) {
    s["closeBox"] = {{"x", (close.left + close.right) / 2}, {"y", (close.top + close.bottom) / 2}};
  } else if (style & WS_CAPTION) {
    // Wine answers no title bar info: the box is the last button on the caption.
    s["closeBox"] = {{"x", outer.right + frame.left - GetSystemMetrics(SM_CXSIZE) / 2 - 1},
                     {"y", outer.top + frame.bottom + GetSystemMetrics(SM_CYSIZE) / 2}};
  }
  if (const HWND dialog = messageBoxOf(process)) s["box"] = box(dialog);
  return s;
}

#pragma pack(push, 2)
struct GroupIconEntry {  // one image of an RT_GROUP_ICON resource
  BYTE width, height, colours, reserved;
  WORD planes, bitCount;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

std::string resourceBytes(HMODULE module, LPCWSTR name, LPCWSTR type) {
  const HRSRC found = FindResourceW(module, name, type);
  const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const void* data = loaded ? LockResource(loaded) : nullptr;
  return data ? std::string(static_cast<const char*>(data), SizeofResource(module, found)) : "";
}

bool writeFile(const std::wstring& path, const std::string& bytes) {
  FILE* f = _wfopen(path.c_str(), L"wb");
  if (!f) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

int resources(const wchar_t* exe, const std::wstring& folder) {
  const HMODULE module =
      LoadLibraryExW(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) return 1;
  const std::string group = resourceBytes(module, MAKEINTRESOURCEW(KORVAN_ICON_RESOURCE), RT_GROUP_ICON);
  json icons = json::array();
  if (group.size() >= 6) {
    const WORD count = *reinterpret_cast<const WORD*>(group.data() + 4);
    for (WORD i = 0; i < count && 6 + (i + 1) * sizeof(GroupIconEntry) <= group.size(); ++i) {
      GroupIconEntry e;
      memcpy(&e, group.data() + 6 + i * sizeof e, sizeof e);
      icons.push_back({{"size", e.width ? e.width : 256}, {"bits", e.bitCount}});
    }
  }
  const bool written =
      writeFile(folder + L"\\page.html", korvan::loadPageResource(module)) &&
      writeFile(folder + L"\\manifest.xml", resourceBytes(module, MAKEINTRESOURCEW(1), RT_MANIFEST));
  const std::string line = json{{"icons", icons}}.dump() + "\n";
  fwrite(line.data(), 1, line.size(), stdout);
  return written ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc > 3 && std::wstring(argv[1]) == L"resources") return resources(argv[2], argv[3]);
  const HWND main = FindWindowW(L"KorvanInstallerWindowClass", nullptr);
  if (argc > 1 && std::wstring(argv[1]) == L"close")
    return main && PostMessageW(main, WM_CLOSE, 0, 0) ? 0 : 1;
  if (argc > 3 && std::wstring(argv[1]) == L"settext") {
    const HWND control = GetDlgItem(main, _wtoi(argv[2]));
    DWORD_PTR result = 0;
    return control && SendMessageTimeoutW(control, WM_SETTEXT, 0,
                                          reinterpret_cast<LPARAM>(argv[3]), SMTO_NORMAL, 5000,
                                          &result)
               ? 0
               : 1;
  }
  const std::string line = state().dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  if (incomplete) return 2;  // the caller probes again
  fwrite(line.data(), 1, line.size(), stdout);
  return 0;
}
