// Which runtime the page host starts and with what, as tables over a scripted
// environment and scripted registrations: the documented overrides, and none
// of what a user can write reaching an elevated process.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/webview/webview2/launch_rule.h"

namespace korvan::webview2 {
namespace {

using Variables = std::map<std::wstring, std::wstring>;

// The returned lookup holds the map by reference, so the map must outlive it. A name that is not
// in the map comes back as an empty string, so the code under test sees an unset variable and an
// empty one the same way.
VariableLookup lookupIn(const Variables& variables) {
  return [&variables](const wchar_t* name) {
    auto it = variables.find(name);
    return it == variables.end() ? std::wstring() : it->second;
  };
}

// The documented environment overrides, as a table over a scripted lookup.
TEST(WebView2Launch, EnvironmentOverrides) {
  struct Case {
    const char* name;
    std::map<std::wstring, std::wstring> variables;
    LaunchSettings expected;
  };
  // These are the settings the host would use with no override, in the field order runtime folder,
  // user data folder, arguments. The empty runtime folder stands for the installed runtime.
  const LaunchSettings ours{L"", L"C:\\dados\\WebView2", L"--disable-gpu"};
  // Absolute runtime folders are taken, both drive paths and shares. A relative one or a
  // drive-relative one such as "C:WebView2" leaves the settings unchanged. Extra arguments go
  // after ours with one space: "--disable-gpu" plus "--remote-debugging-port=9222" gives
  // "--disable-gpu --remote-debugging-port=9222".
  const Case cases[] = {
      {"none set", {}, ours},
      {"fixed-version runtime", {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"D:\\Runtimes\\WebView2"}},
       {L"D:\\Runtimes\\WebView2", ours.userDataFolder, ours.arguments}},
      {"fixed-version runtime on a share", {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"\\\\srv\\wv2"}},
       {L"\\\\srv\\wv2", ours.userDataFolder, ours.arguments}},
      // Relative to the installer's own folder (Downloads): ignored.
      {"relative runtime folder", {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"WebView2"}}, ours},
      {"drive-relative runtime folder", {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"C:WebView2"}}, ours},
      {"user data folder", {{L"WEBVIEW2_USER_DATA_FOLDER", L"E:\\perfil"}},
       {L"", L"E:\\perfil", ours.arguments}},
      {"arguments are appended",
       {{L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"--remote-debugging-port=9222"}},
       {L"", ours.userDataFolder, L"--disable-gpu --remote-debugging-port=9222"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fields are compared one by one, so a failure names the field that differs as well as the
    // case.
    const LaunchSettings got = withEnvironmentOverrides(ours, lookupIn(c.variables));
    EXPECT_EQ(got.runtimeFolder, c.expected.runtimeFolder);
    EXPECT_EQ(got.userDataFolder, c.expected.userDataFolder);
    EXPECT_EQ(got.arguments, c.expected.arguments);
  }
}

TEST(WebView2Launch, AnElevatedProcessTakesNothingAUserCanWrite) {
  const LaunchSettings ours{L"", L"C:\\dados\\WebView2", L"--disable-gpu"};
  // These are sample paths of a registered runtime DLL, one per machine and one per user. Only
  // their equality with the chosen DLL is checked.
  const std::wstring machine = L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\138.0.1.0"
                               L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  const std::wstring user = L"C:\\Users\\ana\\AppData\\Local\\Microsoft\\EdgeWebView\\Application"
                            L"\\138.0.1.0\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  // All three documented variables are set at once, so one case shows whether any of them reaches
  // the choice.
  const Variables all{{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"D:\\wv2"},
                      {L"WEBVIEW2_USER_DATA_FOLDER", L"E:\\perfil"},
                      {L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"--remote-debugging-port=9222"}};
  // This is the DLL that the choice must name when the runtime folder variable applies. It comes
  // from the same helper, so the table does not restate the path under the folder.
  const std::wstring fixedDll = runtimeDllIn(L"D:\\wv2");
  const LaunchSettings optIn{L"", L"C:\\ci\\perfil-3", L"--remote-debugging-port=9333"};
  // The opt-in's user data folder replaces ours, and its arguments go after ours: "--disable-gpu"
  // plus "--remote-debugging-port=9333".
  const LaunchSettings withOptIn{L"", optIn.userDataFolder, L"--disable-gpu --remote-debugging-port=9333"};

  struct Case {
    const char* name;
    bool elevated;
    // An empty DLL path means that kind of runtime is not installed.
    std::wstring machineDll, userDll;
    Variables variables;
    LaunchSettings testOptIn;
    LaunchChoice expected;
  };
  // The variables apply before the opt-in. For a user with both, the runtime folder comes from the
  // variable and the user data folder from the opt-in, and the arguments read ours, then 9222,
  // then 9333. fixedVersion is true only in the cases where the variable's runtime folder is
  // taken.
  const Case cases[] = {
      {"user: per machine first", false, machine, user, {}, {}, {ours, machine, false}},
      {"user: per user when no machine runtime", false, L"", user, {}, {}, {ours, user, false}},
      {"user: the variables apply", false, machine, user, all, {},
       {{L"D:\\wv2", L"E:\\perfil", L"--disable-gpu --remote-debugging-port=9222"}, fixedDll, true}},
      {"elevated: per machine", true, machine, user, {}, {}, {ours, machine, false}},
      {"elevated: never the per-user runtime", true, L"", user, {}, {}, {ours, L"", false}},
      {"elevated: no variable applies", true, machine, user, all, {}, {ours, machine, false}},
      {"elevated: the machine's test opt-in applies", true, machine, user, all, optIn, {withOptIn, machine, false}},
      {"user: the opt-in after the variables", false, machine, user, all, optIn,
       {{L"D:\\wv2", optIn.userDataFolder, L"--disable-gpu --remote-debugging-port=9222 --remote-debugging-port=9333"},
        fixedDll, true}},
      {"a relative opt-in folder is ignored", true, machine, L"", {}, {L"", L"perfil", L""}, {ours, machine, false}},
      {"nothing installed", false, L"", L"", {}, {}, {ours, L"", false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LaunchInputs inputs{c.elevated, c.machineDll, c.userDll, c.testOptIn};
    // The same defaults as the first test are passed in, so every expectation is stated relative
    // to ours.
    const LaunchChoice got = chooseLaunch(ours, inputs, lookupIn(c.variables));
    EXPECT_EQ(got.settings.runtimeFolder, c.expected.settings.runtimeFolder);
    EXPECT_EQ(got.settings.userDataFolder, c.expected.settings.userDataFolder);
    EXPECT_EQ(got.settings.arguments, c.expected.settings.arguments);
    EXPECT_EQ(got.runtimeDll, c.expected.runtimeDll);
    EXPECT_EQ(got.fixedVersion, c.expected.fixedVersion);
  }
}

}  // namespace
}  // namespace korvan::webview2
