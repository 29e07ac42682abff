/*
 * Merges our launch settings with the WEBVIEW2_* variables and the test opt-in, then picks the
 * runtime DLL to load; the VariableLookup is the only outside input, so every result follows from
 * the arguments alone.
 */
#include "core/webview/webview2/launch_rule.h"

namespace korvan::webview2 {

namespace {

// "C:\..." or "\\server\...": not relative to any current or program folder.
bool isAbsolutePath(const std::wstring& path) {
  const auto slash = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  // Drive form needs a letter, a colon and a separator: "C:\x" passes, "C:x" and "1:\x" do not.
  if (path.size() >= 3 && path[1] == L':' && slash(path[2]))
    return (path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z');
  // UNC form: "\\server\share" passes, "\\\x" and "/x" do not.
  return path.size() >= 3 && slash(path[0]) && slash(path[1]) && !slash(path[2]);
}

void appendArguments(std::wstring& to, const std::wstring& more) {
  // Joins with one space: "--a" plus "--b" gives "--a --b"; an empty addition leaves the text
  // untouched.
  if (!more.empty()) to += (to.empty() ? L"" : L" ") + more;
}

}  // namespace

LaunchSettings withEnvironmentOverrides(LaunchSettings ours, const VariableLookup& variable) {
  const std::wstring folder = variable(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
  if (isAbsolutePath(folder)) ours.runtimeFolder = folder;
  const std::wstring data = variable(L"WEBVIEW2_USER_DATA_FOLDER");
  if (!data.empty()) ours.userDataFolder = data;
  appendArguments(ours.arguments, variable(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"));
  return ours;
}

std::wstring runtimeDllIn(const std::wstring& folder) {
  return folder + L"\\EBWebView\\" + (sizeof(void*) == 8 ? L"x64" : L"x86") + L"\\EmbeddedBrowserWebView.dll";
}

LaunchChoice chooseLaunch(const LaunchSettings& ours, const LaunchInputs& inputs, const VariableLookup& variable) {
  LaunchChoice choice;
  // Elevated, the variables are skipped entirely, so runtimeFolder can only come from ours.
  choice.settings = inputs.elevated ? ours : withEnvironmentOverrides(ours, variable);
  // A relative opt-in folder is ignored; opt-in arguments land after any from the environment.
  if (isAbsolutePath(inputs.testOptIn.userDataFolder)) choice.settings.userDataFolder = inputs.testOptIn.userDataFolder;
  appendArguments(choice.settings.arguments, inputs.testOptIn.arguments);
  // A fixed-version runtime named by the administrator is the only one tried.
  choice.fixedVersion = !choice.settings.runtimeFolder.empty();
  // Fixed-version folder first, then the per-machine DLL, then the per-user one only when not
  // elevated; with none, runtimeDll stays empty. The fixed-version path is built without checking
  // that the file exists.
  if (choice.fixedVersion)
    choice.runtimeDll = runtimeDllIn(choice.settings.runtimeFolder);
  else if (!inputs.machineRuntimeDll.empty())
    choice.runtimeDll = inputs.machineRuntimeDll;
  else if (!inputs.elevated)
    choice.runtimeDll = inputs.userRuntimeDll;
  return choice;
}

}  // namespace korvan::webview2
