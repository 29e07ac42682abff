// A text the installer or korvan-pack can show, defined once: a stable key,
// the installer's Portuguese template and, for texts korvan-pack shows, an
// English one. A template is literal text with named arguments: {name} a
// text shown as it is (path, URL, entry name), {name:n} a whole number,
// {name:m} another message (the reason of a composed failure). Each
// component keeps its definitions in its own table (core/os/os_messages.h,
// core/http/http_messages.h, core/zip/zip_messages.h,
// core/package/package_messages.h, tools/Installer/job_messages.h,
// tools/Packager/pack_messages.h); a definition's values and its text are
// made by Message (failure.h).
#pragma once

#include <string_view>

namespace korvan {

struct MessageDef {
  std::string_view key;
  std::wstring_view pt;
  // korvan-pack's English; empty where only the installer shows the text.
  std::wstring_view en = {};
};

}  // namespace korvan
