#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/os/text.h"
#include "core/zip/destination.h"
#include "core/zip/entry_names.h"

namespace korvan {

// Any byte but '/' and NUL may appear in a POSIX file name.
bool isReservedPathComponent(std::wstring_view) { return false; }

std::wstring foldedPath(const std::wstring& path) { return path; }

bool surveyFolder(const std::wstring& folder,
                  const std::function<void(const std::wstring& name, uint64_t size)>& seen) {
  const std::string path = wideToUtf8(folder);
  DIR* dir = path.empty() ? nullptr : ::opendir(path.c_str());
  if (!dir) return false;
  const int at = ::dirfd(dir);
  while (const dirent* item = ::readdir(dir)) {
    struct stat st;
    // A link is judged as itself: it is replaced, not what it points to.
    if (::fstatat(at, item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
      continue;
    const std::wstring name = utf8ToWide(item->d_name);
    if (isPartFileName(name))
      ::unlinkat(at, item->d_name, 0);
    else if (S_ISREG(st.st_mode))
      seen(name, static_cast<uint64_t>(st.st_size));
  }
  ::closedir(dir);
  return true;
}

}  // namespace korvan
