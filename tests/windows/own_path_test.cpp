// The installer reads its package from its own path: a copy of this test
// program under a path beyond 260 characters is started and reports the path
// it reads for itself, which must name the copy whole.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app_state.h"
#include "core/os/file.h"
#include "core/os/file_rules.h"
#include "tests/support/temp_dir.h"

namespace korvan {
namespace {

constexpr wchar_t kReportTo[] = L"KORVAN_OWN_PATH_REPORT";

TEST(OwnPath, ReadWholeBeyond259Characters) {
  // The copy's part: write what it reads for itself, and end.
  if (const wchar_t* report = _wgetenv(kReportTo)) {
    const std::string path = wideToUtf8(ownExecutablePath());
    File out = File::createWrite(report);
    ASSERT_TRUE(out && out.writeAll(path.data(), path.size()) && out.close());
    return;
  }
  test::TempDir dir;
  const std::wstring name = std::wstring(240, L'k') + L".exe";
  const std::wstring copy = dir.wide() + L"\\" + name;
  ASSERT_GT(copy.size(), 260u);
  wchar_t self[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  ASSERT_TRUE(CopyFileW(self, extendedLengthPath(copy).c_str(), TRUE));

  const std::wstring report = dir.file("report.txt");
  ASSERT_TRUE(SetEnvironmentVariableW(kReportTo, report.c_str()));
  std::wstring command = L"\"" + name + L"\" --gtest_brief=1 --gtest_filter=OwnPath.ReadWholeBeyond259Characters";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // Started by its name in the current folder: the system starts no program
  // by a path beyond 260 characters.
  wchar_t before[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, before);
  SetCurrentDirectoryW(dir.wide().c_str());
  const bool started = CreateProcessW(name.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                      &startup, &process);
  SetCurrentDirectoryW(before);
  SetEnvironmentVariableW(kReportTo, nullptr);
  ASSERT_TRUE(started) << GetLastError();
  const DWORD waited = WaitForSingleObject(process.hProcess, 60000);
  if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  ASSERT_EQ(waited, WAIT_OBJECT_0);

  std::wstring got = utf8ToWide(test::readBytes(report));
  // Started through its long form, the copy may read itself in that form.
  if (got.rfind(L"\\\\?\\", 0) == 0) got.erase(0, 4);
  EXPECT_EQ(got, copy);
}

}  // namespace
}  // namespace korvan
