/*
 * Window-side actions the bridge calls: a shell folder picker, and minimize, close, move and
 * launch helpers acting on the main window held in appState. browseForFolder returns an empty
 * string when any step fails or the dialog is cancelled.
 */
#include <windows.h>
#include <shellapi.h>
#include <shobjidl.h>

#include "app_state.h"
#include "bridge.h"
#include "core/os/com_ptr.h"
#include "core/os/unique_handle_win32.h"

namespace korvan {

std::wstring browseForFolder(WindowHandle owner) {
  ComPtr<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IFileOpenDialog, reinterpret_cast<void**>(dialog.put()))))
    return {};
  FILEOPENDIALOGOPTIONS options = 0;
  if (FAILED(dialog->GetOptions(&options)) ||
      FAILED(dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM)))
    return {};
  dialog->SetTitle(L"Selecione onde instalar o Korvan");
  if (FAILED(dialog->Show(owner))) return {};
  ComPtr<IShellItem> item;
  if (FAILED(dialog->GetResult(item.put()))) return {};
  CoTaskMemString name;
  // With FOS_FORCEFILESYSTEM set above, the chosen item has a real file system path to read here.
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, name.put())) || !name) return {};
  return name.get();
}

void minimizeMainWindow() { ShowWindow(appState().mainWindow, SW_MINIMIZE); }

// Posted rather than sent, so the close is handled by the message loop after the caller returns.
void closeMainWindow() { PostMessageW(appState().mainWindow, WM_CLOSE, 0, 0); }

void moveMainWindowBy(int dx, int dy) {
  const HWND window = appState().mainWindow;
  RECT r;
  if (!GetWindowRect(window, &r)) return;
  // SWP_NOSIZE keeps the size, so the zero width and height are ignored and only the position
  // shifts by dx, dy.
  SetWindowPos(window, nullptr, r.left + dx, r.top + dy, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void launchClient(const std::wstring& clientPath, const std::wstring& workingDir) {
  ShellExecuteW(nullptr, L"open", clientPath.c_str(), nullptr, workingDir.c_str(), SW_SHOWNORMAL);
}

}  // namespace korvan
