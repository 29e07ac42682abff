// The classic window's controls per mode: order, class, id, text, rectangle,
// final styles and initial state, checked row by row against literal values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classic_layout.h"
#include "core/os/text.h"

namespace korvan {
namespace {

// One expected control, with fields in the order the literal tables list them. The check state is
// -1 for every control except the sound box. status marks the status line, and font records
// whether classicControlTakesFont should say yes.
struct Row {
  const wchar_t* cls;
  int id;
  std::wstring text;
  int x, y, w, h;
  uint32_t style, exStyle;
  bool enabled;
  int check;
  bool status, font;
};

// These are full style words compared exactly against what classicControlStyle and
// classicControlExStyle compute, not flags to combine. kEdge is the extended style that only the
// edit controls carry.
constexpr uint32_t kGroup = 0x50000007, kLabel = 0x50000000, kCheck = 0x50010003,
                   kFolder = 0x50010880, kPush = 0x50010000, kBar = 0x50000000,
                   kLog = 0x50210844, kEdge = 0x200;

// The count is compared with ASSERT_EQ first, so a length mismatch stops the test before got[i]
// could be read past its end. After that, every field of every row is checked.
void expectLayout(InstallMode mode, const InstallerFooter& footer, const std::vector<Row>& want) {
  const std::vector<ClassicControl> got = classicLayout(mode, footer);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const ClassicControl& g = got[i];
    const Row& w = want[i];
    // The number counts from one and the expected text goes through wideToUtf8, because the trace
    // takes a narrow string. A failure then names the control, for example "control 4: Instalar".
    SCOPED_TRACE("control " + std::to_string(i + 1) + ": " + wideToUtf8(w.text));
    EXPECT_STREQ(classicControlClass(g.factory), w.cls);
    EXPECT_EQ(g.id, w.id);
    EXPECT_EQ(g.text, w.text);
    EXPECT_EQ(g.x, w.x);
    EXPECT_EQ(g.y, w.y);
    EXPECT_EQ(g.width, w.w);
    EXPECT_EQ(g.height, w.h);
    // On a mismatch the computed style is printed again in hex, so it can be compared with the hex
    // constants above.
    EXPECT_EQ(classicControlStyle(g), w.style) << std::hex << classicControlStyle(g);
    EXPECT_EQ(classicControlExStyle(g), w.exStyle);
    EXPECT_EQ(g.enabled, w.enabled);
    EXPECT_EQ(g.check, w.check);
    EXPECT_EQ(g.statusLine, w.status);
    EXPECT_EQ(classicControlTakesFont(g), w.font);
  }
}

// Only the default folder and the sound URL are set; every other footer field keeps its default
// value.
InstallerFooter footer(const wchar_t* defaultDir, const wchar_t* soundUrl) {
  InstallerFooter f;
  setFooterText(f.defaultDir, defaultDir);
  setFooterText(f.soundUrl, soundUrl);
  return f;
}

// Neither footer value appears in the expected rows: an unconfigured installer shows just the
// group box and the notice, both with id 0.
TEST(ClassicLayout, UnconfiguredShowsOnlyTheNotice) {
  const std::wstring notice =
      L"Este instalador não tem nenhuma configuração embutida.\r\n\r\n"
      L"Gere um instalador de verdade pelo Shipwright, aba \"Instalador Online\" ou "
      L"\"Instalador Offline\".";
  expectLayout(InstallMode::Unconfigured, footer(L"D:\\Jogos", L"https://h/s.zip"),
               {
                   {L"BUTTON", 0, L"Instalador não configurado", 12, 10, 456, 150, kGroup, 0,
                    true, -1, false, true},
                   {L"STATIC", 0, notice, 26, 34, 428, 110, kLabel, 0, true, -1, false, true},
               });
}

// With no download options, the folder group starts at the top margin (y 10). Each later row sits
// below the one above it: Instalar at 92 = 10 + 70 + 12, the bar at 138 = 92 + 36 + 10, the status
// at 166, the log label at 190, and the log at 210.
TEST(ClassicLayout, OfflineStartsWithTheFolderGroup) {
  expectLayout(InstallMode::Offline, footer(L"D:\\Jogos\\Korvan", L"https://h/s.zip"),
               {
                   {L"BUTTON", 0, L"Pasta de instalação", 12, 10, 456, 70, kGroup, 0, true, -1,
                    false, true},
                   {L"EDIT", 101, L"D:\\Jogos\\Korvan", 26, 36, 316, 24, kFolder, kEdge, true, -1,
                    false, true},
                   {L"BUTTON", 102, L"Selecionar...", 350, 36, 96, 24, kPush, 0, true, -1, false,
                    true},
                   {L"BUTTON", 103, L"Instalar", 12, 92, 456, 36, kPush, 0, true, -1, false, true},
                   {L"msctls_progress32", 104, L"", 12, 138, 456, 20, kBar, 0, true, -1, false,
                    false},
                   {L"STATIC", 0, L"Pronto pra instalar (offline).", 12, 166, 456, 18, kLabel, 0,
                    true, -1, true, true},
                   {L"STATIC", 0, L"Log:", 12, 190, 100, 18, kLabel, 0, true, -1, false, true},
                   {L"STATIC", 107, L"", 120, 190, 348, 18, kLabel, 0, true, -1, false, true},
                   {L"EDIT", 105, L"", 12, 210, 456, 170, kLog, kEdge, true, -1, false, true},
               });
}

// The 60-high options group plus a 10 gap pushes everything down by 70: the folder group goes
// 10→80, Instalar 92→162, the log 210→280. Instalar narrows to 340 so that Pausar fits beside it,
// ending at 360 + 108 = 468 = 12 + 456.
TEST(ClassicLayout, OnlineAddsDownloadOptionsAndPushesTheRestDown) {
  struct Case {
    const wchar_t* soundUrl;
    const wchar_t* defaultDir;
    const wchar_t* shownDir;
    bool soundEnabled;
    int soundCheck;
  };
  // The first case shows the footer folder as given and a ticked, enabled box. The second shows
  // the C:\Korvan fallback and an unticked box.
  const Case cases[] = {
      {L"https://h/s.zip", L"E:\\Korvan", L"E:\\Korvan", true, 1},
      // No sound archive: the box is empty and disabled; no folder: the default.
      {L"", L"", L"C:\\Korvan", false, 0},
  };
  for (const Case& c : cases) {
    expectLayout(InstallMode::Online, footer(c.defaultDir, c.soundUrl),
                 {
                     {L"BUTTON", 0, L"Opções de download", 12, 10, 456, 60, kGroup, 0, true, -1,
                      false, true},
                     {L"BUTTON", 100, L"Baixar sons do jogo (opcional)", 26, 34, 428, 20, kCheck, 0,
                      c.soundEnabled, c.soundCheck, false, true},
                     {L"BUTTON", 0, L"Pasta de instalação", 12, 80, 456, 70, kGroup, 0, true, -1,
                      false, true},
                     {L"EDIT", 101, c.shownDir, 26, 106, 316, 24, kFolder, kEdge, true, -1, false,
                      true},
                     {L"BUTTON", 102, L"Selecionar...", 350, 106, 96, 24, kPush, 0, true, -1, false,
                      true},
                     // Pause beside it, off until a download runs.
                     {L"BUTTON", 103, L"Instalar", 12, 162, 340, 36, kPush, 0, true, -1, false,
                      true},
                     {L"BUTTON", 106, L"Pausar", 360, 162, 108, 36, kPush, 0, false, -1, false,
                      true},
                     {L"msctls_progress32", 104, L"", 12, 208, 456, 20, kBar, 0, true, -1, false,
                      false},
                     {L"STATIC", 0, L"Pronto pra instalar.", 12, 236, 456, 18, kLabel, 0, true, -1,
                      true, true},
                     {L"STATIC", 0, L"Log:", 12, 260, 100, 18, kLabel, 0, true, -1, false, true},
                     {L"STATIC", 107, L"", 120, 260, 348, 18, kLabel, 0, true, -1, false, true},
                     {L"EDIT", 105, L"", 12, 280, 456, 170, kLog, kEdge, true, -1, false, true},
                 });
  }
}

// The right edge must leave the same 12-pixel margin as the left. The widest rows end at 12 + 456
// = 468 ≤ 478. The log bottoms are 210 + 170 = 380 offline and 280 + 170 = 450 online.
TEST(ClassicLayout, LayoutFitsTheFallbackClientArea) {
  // The fallback window is 490 wide and 480 (offline) or 570 (online) high.
  for (const auto& [mode, height] : {std::pair{InstallMode::Offline, 480}, {InstallMode::Online, 570}}) {
    for (const ClassicControl& c : classicLayout(mode, footer(L"", L"https://h/s.zip"))) {
      EXPECT_LE(c.x + c.width, 490 - 12) << wideToUtf8(c.text);
      EXPECT_LE(c.y + c.height, height) << wideToUtf8(c.text);
    }
  }
}

TEST(ClassicLayout, ControlsARunSwitchesAndTheSoundRule) {
  const InstallerFooter withSound = footer(L"", L"https://h/s.zip"), without = footer(L"", L"");
  struct Case {
    int id;
    bool busy;
    const InstallerFooter* f;
    bool enabled;
  };
  // While busy, the sound box, folder and Instalar are all off. When idle, the sound box also
  // needs a sound URL, while the folder, Selecionar and Instalar come on regardless.
  const Case cases[] = {
      {IDC_SOUND, true, &withSound, false},  {IDC_SOUND, false, &withSound, true},
      {IDC_SOUND, false, &without, false},   {IDC_DIR, true, &without, false},
      {IDC_DIR, false, &without, true},      {IDC_BROWSE, false, &without, true},
      {IDC_INSTALL, true, &withSound, false}, {IDC_INSTALL, false, &without, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(enabledWhenBusy(c.id, c.busy, *c.f), c.enabled) << c.id << " busy " << c.busy;

  // Only an online package with the box ticked asks for the sounds.
  EXPECT_TRUE(classicWantsSound(InstallMode::Online, true));
  EXPECT_FALSE(classicWantsSound(InstallMode::Online, false));
  // An offline or unconfigured package never asks for sounds, even with the box ticked.
  EXPECT_FALSE(classicWantsSound(InstallMode::Offline, true));
  EXPECT_FALSE(classicWantsSound(InstallMode::Unconfigured, true));
}

}  // namespace
}  // namespace korvan
