// Every table of texts the installer may post, one per component: what the
// message test checks each definition of, and what the page's tests read
// the keys from (each table's header is named here, once).
#pragma once

#include <span>

#include "core/http/http_messages.h"
#include "core/os/os_messages.h"
#include "core/package/package_messages.h"
#include "core/zip/zip_messages.h"
#include "job_messages.h"

namespace korvan {

inline constexpr std::span<const MessageDef> kMessageTables[] = {
    msg::kOsMessages,  msg::kHttpMessages, msg::kPackageMessages,
    msg::kZipMessages, msg::kJobMessages,
};

}  // namespace korvan
