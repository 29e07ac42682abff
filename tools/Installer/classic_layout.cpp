/*
 * Builds the classic window's control table from the install mode and footer, and derives from
 * each row the Win32 class, style and extended style it is created with. Rows stack downward: an
 * online package gets a download-options group first, which pushes the folder group and everything
 * below it down by 70 pixels. The remaining helpers decide which controls a running install
 * disables and whether the classic Install button asks for sounds.
 */
#include "classic_layout.h"

namespace korvan {

const wchar_t kUnconfiguredNotice[] =
    L"Este instalador não tem nenhuma configuração embutida.\r\n"
    L"\r\n"
    L"Gere um instalador de verdade pelo Shipwright, aba \"Instalador Online\" ou "
    L"\"Instalador Offline\".";
const wchar_t kEmptyFolderWarning[] = L"Selecione a pasta de instalação antes de continuar.";
const wchar_t kWarningCaption[] = L"Korvan Installer";
const wchar_t kPauseText[] = L"Pausar";
const wchar_t kResumeText[] = L"Continuar";
const wchar_t kPausedText[] = L"Download pausado.";

std::vector<ClassicControl> classicLayout(InstallMode mode, const InstallerFooter& footer) {
  using F = ClassicFactory;
  // Unconfigured shows only the notice group and text, so none of the control ids are created.
  if (mode == InstallMode::Unconfigured) {
    return {
        {F::GroupBox, 0, L"Instalador não configurado", 12, 10, 456, 150},
        {F::Label, 0, kUnconfiguredNotice, 26, 34, 428, 110},
    };
  }
  std::vector<ClassicControl> rows;
  int top = 10;  // top of the folder group; the download options push it down
  if (mode == InstallMode::Online) {
    const bool sound = packageHasSound(footer);
    rows.push_back({F::GroupBox, 0, L"Opções de download", 12, 10, 456, 60});
    // The sound box is enabled and checked only when the package carries a sound archive.
    rows.push_back({F::Button, IDC_SOUND, L"Baixar sons do jogo (opcional)", 26, 34, 428, 20,
                    kBsAutoCheckBox, sound, sound ? 1 : 0});
    // 70 is the 60-pixel group plus a 10-pixel gap. Online therefore places the folder group at y
    // 80 and the log box at y 280.
    top += 70;
  }
  const bool offline = mode == InstallMode::Offline;
  rows.push_back({F::GroupBox, 0, L"Pasta de instalação", 12, top, 456, 70});
  rows.push_back({F::Edit, IDC_DIR, proposedInstallDir(footer), 26, top + 26, 316, 24,
                  kEsReadOnly});
  rows.push_back({F::Button, IDC_BROWSE, L"Selecionar...", 350, top + 26, 96, 24, kBsPushButton});
  if (offline) {
    // Offline has no pause button, so Install spans the full 456-pixel width.
    rows.push_back({F::Button, IDC_INSTALL, L"Instalar", 12, top + 82, 456, 36, kBsPushButton});
  } else {
    // Pause beside Install, usable only while a download runs.
    rows.push_back({F::Button, IDC_INSTALL, L"Instalar", 12, top + 82, 340, 36, kBsPushButton});
    // The trailing false makes the button start disabled.
    rows.push_back({F::Button, IDC_PAUSE, kPauseText, 360, top + 82, 108, 36, kBsPushButton,
                    false});
  }
  rows.push_back({F::ProgressBar, IDC_PROGRESS, L"", 12, top + 128, 456, 20});
  // It has no id, so only the statusLine flag lets the shell find this label.
  ClassicControl status{F::Label, 0,
                        offline ? L"Pronto pra instalar (offline)." : L"Pronto pra instalar.",
                        12, top + 156, 456, 18};
  status.statusLine = true;
  rows.push_back(status);
  rows.push_back({F::Label, 0, L"Log:", 12, top + 180, 100, 18});
  rows.push_back({F::Label, IDC_RATE, L"", 120, top + 180, 348, 18});
  rows.push_back({F::Edit, IDC_LOG, L"", 12, top + 200, 456, 170,
                  kEsMultiline | kEsAutoVScroll | kEsReadOnly | kWsVScroll});
  return rows;
}

const wchar_t* classicControlClass(ClassicFactory factory) {
  switch (factory) {
    case ClassicFactory::Label:
      return L"STATIC";
    case ClassicFactory::Edit:
      return L"EDIT";
    case ClassicFactory::Button:
    case ClassicFactory::GroupBox:
      return L"BUTTON";
    case ClassicFactory::ProgressBar:
      return L"msctls_progress32";
  }
  // Reached only for a value outside the enumerators, which gets an empty class name.
  return L"";
}

// Buttons and edits combine their factoryStyle with child, visible and tab-stop. Labels and the
// progress bar get only child and visible, and group boxes ignore factoryStyle.
uint32_t classicControlStyle(const ClassicControl& c) {
  const uint32_t child = kWsChild | kWsVisible;
  switch (c.factory) {
    case ClassicFactory::Label:
    case ClassicFactory::ProgressBar:
      return child;
    case ClassicFactory::GroupBox:
      return child | kBsGroupBox;
    case ClassicFactory::Button:
      return c.factoryStyle | child | kWsTabStop;
    case ClassicFactory::Edit: {
      // A single-line box scrolls sideways; the multi-line log wraps instead.
      const uint32_t scroll = (c.factoryStyle & kEsMultiline) ? 0 : kEsAutoHScroll;
      return c.factoryStyle | child | kWsTabStop | scroll;
    }
  }
  return child;
}

uint32_t classicControlExStyle(const ClassicControl& c) {
  return c.factory == ClassicFactory::Edit ? kWsExClientEdge : 0;
}

// Busy disables every id. Idle re-enables all but the sound box, which stays disabled for a
// package without a sound archive.
bool enabledWhenBusy(int id, bool busy, const InstallerFooter& footer) {
  if (busy) return false;
  return id != IDC_SOUND || packageHasSound(footer);
}

// Offline and unconfigured modes never request sounds, whatever the box says.
bool classicWantsSound(InstallMode mode, bool soundBoxChecked) {
  return mode == InstallMode::Online && soundBoxChecked;
}

}  // namespace korvan
