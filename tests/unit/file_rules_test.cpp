// The file layer's own decisions as tables: the long form of Windows paths,
// which refusals are waited out and for how long, and the class of a
// system's refusal.
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "core/os/file.h"
#include "core/os/file_rules.h"
#include "tests/support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace korvan {
namespace {

// Each row is an input and the exact output of extendedLengthPath. Drive and UNC paths gain the
// long prefix, with slashes turned into backslashes and repeated separators collapsed. "." and
// ".." are resolved as text and never climb above the drive or share, so "C:\..\..\a" becomes
// "\\?\C:\a". A trailing separator is kept.
TEST(FileRules, ExtendedLengthPaths) {
  struct Case {
    const wchar_t* path;
    const wchar_t* want;
  };
  const Case cases[] = {
      {L"C:\\Jogos\\Korvan\\a.txt", L"\\\\?\\C:\\Jogos\\Korvan\\a.txt"},
      {L"C:\\", L"\\\\?\\C:\\"},
      {L"d:/Jogos/Korvan", L"\\\\?\\d:\\Jogos\\Korvan"},
      {L"C:\\Jogos\\\\Korvan\\\\\\a.txt", L"\\\\?\\C:\\Jogos\\Korvan\\a.txt"},
      {L"C:\\Jogos\\.\\Korvan\\..\\Outro\\.", L"\\\\?\\C:\\Jogos\\Outro"},
      {L"C:\\..\\..\\a", L"\\\\?\\C:\\a"},
      {L"C:\\Jogos\\Korvan\\", L"\\\\?\\C:\\Jogos\\Korvan\\"},
      // Windows drops a last part's trailing dots and spaces, one dot elsewhere.
      {L"C:\\Jogos.\\Korvan. .", L"\\\\?\\C:\\Jogos\\Korvan"},
      {L"C:\\a\\...\\b", L"\\\\?\\C:\\a\\...\\b"},
      {L"\\\\server\\share\\Jogos\\a.txt", L"\\\\?\\UNC\\server\\share\\Jogos\\a.txt"},
      {L"//server/share/../a.txt", L"\\\\?\\UNC\\server\\share\\a.txt"},
      {L"\\\\server\\share", L"\\\\?\\UNC\\server\\share\\"},
      {L"\\\\server", L"\\\\server"},  // no share: not a path to lengthen
      // Already long, a device, or relative: as they are.
      {L"\\\\?\\C:\\a\\..\\b", L"\\\\?\\C:\\a\\..\\b"},
      {L"\\\\?\\UNC\\server\\share\\a", L"\\\\?\\UNC\\server\\share\\a"},
      {L"\\\\.\\pipe\\x", L"\\\\.\\pipe\\x"},
      {L"Jogos\\..\\a/b", L"Jogos\\..\\a/b"},
      {L"\\Jogos\\a", L"\\Jogos\\a"},
      {L"C:Jogos", L"C:Jogos"},
      {L"", L""},
  };
  // SCOPED_TRACE tags any failure in this iteration with the input path, converted to UTF-8 for
  // printing.
  for (const Case& c : cases) {
    SCOPED_TRACE(wideToUtf8(c.path));
    EXPECT_EQ(extendedLengthPath(c.path), c.want);
  }
}

// Where folders can be made: after the drive or the share.
TEST(FileRules, RootsOfLongPaths) {
  // Root lengths are counted in wide units. "\\?\" is 4 units and "C:\" is 3 more, giving 7.
  // "\\?\UNC\" is 8, "server" brings it to 14, "\share" to 20, and a trailing separator to 21.
  // Paths without the long prefix give 0.
  struct Case {
    const wchar_t* path;
    size_t root;
  };
  const Case cases[] = {
      {L"\\\\?\\C:\\a\\b", 7},
      {L"\\\\?\\C:\\", 7},
      {L"\\\\?\\UNC\\server\\share\\a", 21},
      {L"\\\\?\\UNC\\server\\share", 20},
      {L"C:\\a", 0},
      {L"a\\b", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(extendedRootLength(c.path), c.root) << wideToUtf8(c.path);
}

// fileRefusal maps a failure kind and a folder-or-read-only flag to a refusal class. Only
// FileInUse, and AccessDenied on an ordinary file, come out as classes that later get pauses.
// Every other row ends as Final.
TEST(FileRules, WhichRefusalsAreWaitedOut) {
  struct Case {
    FailureKind kind;
    bool folderOrReadOnly;
    FileRefusal want;
  };
  const Case cases[] = {
      {FailureKind::FileInUse, false, FileRefusal::InUse},
      {FailureKind::FileInUse, true, FileRefusal::InUse},
      {FailureKind::AccessDenied, false, FileRefusal::Denied},
      {FailureKind::AccessDenied, true, FileRefusal::Final},  // waiting changes no attribute
      {FailureKind::NotFound, false, FileRefusal::Final},
      {FailureKind::DiskFull, false, FileRefusal::Final},
      {FailureKind::PathTooLong, false, FileRefusal::Final},
      {FailureKind::Unknown, false, FileRefusal::Final},
  };
  for (const Case& c : cases) {
    // The trace names the kind and adds " on a folder" when the flag is set.
    SCOPED_TRACE(std::string(failureKindName(c.kind)) + (c.folderOrReadOnly ? " on a folder" : ""));
    EXPECT_EQ(fileRefusal(c.kind, c.folderOrReadOnly), c.want);
  }
}

// The pauses a held file gets, from the first try to the one that stands.
std::vector<int> pauses(FileRefusal refusal, int budgetMs = kFileRetryBudgetMs) {
  // Collects the successive pauses by feeding the running total back as the waited argument, and
  // stops once fileRetryPauseMs returns 0 or less. The 100-entry cap keeps a pause rule that never
  // reaches 0 from hanging the loop.
  std::vector<int> out;
  int waited = 0;
  for (int pause; (pause = fileRetryPauseMs(refusal, waited, budgetMs)) > 0 && out.size() < 100;) {
    out.push_back(pause);
    waited += pause;
  }
  return out;
}

// Pauses double from 10 ms: 10+20+…+640 is 1270 ms. The next doubling would be 1280, but only 730
// ms remain, so the last pause is trimmed to bring the total to exactly 2000. With a 100 ms budget
// the sequence is 10, 20, 40, then 30 instead of 80.
TEST(FileRules, HeldFilesAreWaitedForAboutTwoSeconds) {
  const std::vector<int> doubling{10, 20, 40, 80, 160, 320, 640, 730};
  EXPECT_EQ(pauses(FileRefusal::InUse), doubling);
  EXPECT_EQ(pauses(FileRefusal::Denied), doubling);
  EXPECT_EQ(pauses(FileRefusal::Final), std::vector<int>{});
  EXPECT_EQ(pauses(FileRefusal::InUse, 100), (std::vector<int>{10, 20, 40, 30}));
  // Called with the default budget and 2000 ms already waited, nothing is left, so it returns 0.
  EXPECT_EQ(fileRetryPauseMs(FileRefusal::InUse, 2000), 0);
}

// fileFailureCause classifies a raw system code. It records "GetLastError" as the source on
// Windows and "errno" elsewhere, and keeps the code unchanged. A code outside the listed classes,
// such as file-exists, falls to Unknown.
TEST(FileRules, SystemRefusalsByClass) {
  struct Case {
    int64_t code;
    FailureKind kind;
  };
#ifdef _WIN32
  const char* source = "GetLastError";
  const Case cases[] = {
      {ERROR_SHARING_VIOLATION, FailureKind::FileInUse}, {ERROR_LOCK_VIOLATION, FailureKind::FileInUse},
      {ERROR_ACCESS_DENIED, FailureKind::AccessDenied},  {ERROR_DISK_FULL, FailureKind::DiskFull},
      {ERROR_HANDLE_DISK_FULL, FailureKind::DiskFull},   {ERROR_FILENAME_EXCED_RANGE, FailureKind::PathTooLong},
      {ERROR_FILE_NOT_FOUND, FailureKind::NotFound},     {ERROR_PATH_NOT_FOUND, FailureKind::NotFound},
      {ERROR_FILE_EXISTS, FailureKind::Unknown},
  };
#else
  const char* source = "errno";
  const Case cases[] = {
      {EBUSY, FailureKind::FileInUse},     {ETXTBSY, FailureKind::FileInUse},
      {EACCES, FailureKind::AccessDenied}, {EPERM, FailureKind::AccessDenied},
      {ENOSPC, FailureKind::DiskFull},     {ENAMETOOLONG, FailureKind::PathTooLong},
      {ENOENT, FailureKind::NotFound},     {EEXIST, FailureKind::Unknown},
  };
#endif
  for (const Case& c : cases) {
    const FailureCause cause = fileFailureCause(c.code);
    EXPECT_EQ(cause.kind, c.kind) << c.code;
    EXPECT_EQ(cause.source, source);
    EXPECT_EQ(cause.code, c.code);
  }
}

// The operation that meets the refusal notes it for whoever reports it.
TEST(FileRules, RefusedOperationsNoteTheirCause) {
  test::TempDir dir;
  // The missing path lies inside a folder that does not exist, so opening, creating, moving from
  // it and listing it all meet NotFound.
  const std::wstring missing = dir.file("missing") + kPathSeparator + L"a.txt";
  // The real file gives the move's second path a place in an existing folder.
  test::writeBytes(dir.file("file"), "x");
  struct Case {
    const char* name;
    // A plain function pointer works here because each lambda captures nothing.
    bool (*call)(const std::wstring& missing, const std::wstring& file);
    FailureKind kind;
  };
  const Case cases[] = {
      {"open", [](const std::wstring& m, const std::wstring&) { return File::openRead(m).isOpen(); },
       FailureKind::NotFound},
      {"create", [](const std::wstring& m, const std::wstring&) { return File::createWrite(m).isOpen(); },
       FailureKind::NotFound},
      {"move", [](const std::wstring& m, const std::wstring& f) { return replaceFile(m, f + L"2"); },
       FailureKind::NotFound},
      {"list", [](const std::wstring& m, const std::wstring&) { return listFolder(m, [](const FolderItem&) {}); },
       FailureKind::NotFound},
  };
  for (const Case& c : cases) {
    // Clearing first keeps a cause left by the previous row from passing for this row's.
    clearFailureCause();
    EXPECT_FALSE(c.call(missing, dir.file("file"))) << c.name;
    EXPECT_EQ(lastFailureCause().kind, c.kind) << c.name;
    // A non-empty source shows the operation recorded a cause rather than leaving it cleared.
    EXPECT_NE(lastFailureCause().source, "") << c.name;
  }
}

}  // namespace
}  // namespace korvan
