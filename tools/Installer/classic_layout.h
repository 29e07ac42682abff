// The classic window as data: every control of the unconfigured notice and of
// the fallback installer, in creation order, with class, id, text, rectangle,
// final styles and initial state. The Win32 shell creates exactly these rows;
// tests read the table without a window system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app_state.h"
#include "core/package/installer_footer.h"

namespace korvan {

// Control ids; AppState.controls holds them from kFirstControlId on.
constexpr int IDC_SOUND = 100;
constexpr int IDC_DIR = 101;
constexpr int IDC_BROWSE = 102;
constexpr int IDC_INSTALL = 103;
constexpr int IDC_PROGRESS = 104;
constexpr int IDC_LOG = 105;
constexpr int IDC_PAUSE = 106;  // online: Pausar / Continuar while a download runs
constexpr int IDC_RATE = 107;   // speed and time left (transferText), or kPausedText

// Styles as Win32 spells them.
constexpr uint32_t kWsChild = 0x40000000, kWsVisible = 0x10000000, kWsTabStop = 0x00010000,
                   kWsVScroll = 0x00200000, kWsExClientEdge = 0x00000200;
constexpr uint32_t kEsMultiline = 0x0004, kEsAutoVScroll = 0x0040, kEsAutoHScroll = 0x0080,
                   kEsReadOnly = 0x0800;
constexpr uint32_t kBsPushButton = 0x0, kBsAutoCheckBox = 0x3, kBsGroupBox = 0x7;

// Which factory makes a control; the progress bar is created directly.
enum class ClassicFactory { Label, Edit, Button, GroupBox, ProgressBar };

struct ClassicControl {
  ClassicFactory factory = ClassicFactory::Label;
  int id = 0;  // 0: no id, the handle is not kept
  std::wstring text;
  int x = 0, y = 0, width = 0, height = 0;
  uint32_t factoryStyle = 0;  // the style handed to the edit and button factories
  bool enabled = true;
  int check = -1;           // BM_SETCHECK value; -1: not a check box
  bool statusLine = false;  // kept as AppState.statusLabel
};

// The classic window's texts.
extern const wchar_t kUnconfiguredNotice[];
extern const wchar_t kEmptyFolderWarning[];
extern const wchar_t kWarningCaption[];
extern const wchar_t kPauseText[];
extern const wchar_t kResumeText[];
extern const wchar_t kPausedText[];

std::vector<ClassicControl> classicLayout(InstallMode mode, const InstallerFooter& footer);

// Window class, style and extended style the factories give a control.
const wchar_t* classicControlClass(ClassicFactory factory);
uint32_t classicControlStyle(const ClassicControl& control);
uint32_t classicControlExStyle(const ClassicControl& control);
// Every control except the progress bar gets the message font.
inline bool classicControlTakesFont(const ClassicControl& c) {
  return c.factory != ClassicFactory::ProgressBar;
}

// The controls a run disables, in the order they are switched, and whether
// each is enabled for `busy`; the sound box comes back only for a package
// with a sound archive.
constexpr int kBusyControls[] = {IDC_SOUND, IDC_DIR, IDC_BROWSE, IDC_INSTALL};
bool enabledWhenBusy(int id, bool busy, const InstallerFooter& footer);

// The classic Install button installs the sounds only for an online package
// whose sound box is ticked.
bool classicWantsSound(InstallMode mode, bool soundBoxChecked);

}  // namespace korvan
