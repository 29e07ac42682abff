/*
 * POSIX versions of the file layer: File's open, size, seek, read, write and close, plus the
 * helpers for deleting, replacing, listing and measuring paths, each a thin layer over the plain
 * system calls. Wide paths are converted to UTF-8 first, and an empty result is refused before any
 * call is made. Many refusals go through noteRefusal, which records the cause from
 * fileFailureCause's errno table and leaves errno as it was. openRead and canReplace set errno
 * themselves first, so the noted cause names the case they found.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/os/file.h"
#include "core/os/text.h"

namespace korvan {

const wchar_t kPathSeparator = L'/';

namespace {
std::string native(const std::wstring& path) { return wideToUtf8(path); }
int fd(intptr_t v) { return static_cast<int>(v); }

// Notes the cause of the refusal just met; errno stays as it was.
void noteRefusal() {
  const int error = errno;
  noteFailureCause(fileFailureCause(error));
  errno = error;
}

// A descriptor, with the refusal noted when there is none.
intptr_t noted(int f) {
  if (f < 0) noteRefusal();
  return f;
}
}  // namespace

// Maps an errno value to the failure kinds the rest of the program reasons about; codes not listed
// stay Unknown. The raw code is kept beside the tag "errno", so the exact cause still shows. EBUSY
// and ETXTBSY both count as in use.
FailureCause fileFailureCause(int64_t systemCode) {
  FailureKind kind = FailureKind::Unknown;
  switch (systemCode) {
    case EBUSY:
    case ETXTBSY: kind = FailureKind::FileInUse; break;
    case EACCES:
    case EPERM: kind = FailureKind::AccessDenied; break;
    case ENOSPC: kind = FailureKind::DiskFull; break;
    case ENAMETOOLONG: kind = FailureKind::PathTooLong; break;
    case ENOENT: kind = FailureKind::NotFound; break;
    default: break;
  }
  return {kind, "errno", systemCode};
}

// The disk-full cause in this platform's codes, the same one a write refused with ENOSPC would
// note.
FailureCause diskFullCause() { return fileFailureCause(ENOSPC); }

File File::openRead(const std::wstring& path) {
  const std::string p = native(path);
  if (p.empty()) return File();
  int f = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (f >= 0) {
    struct stat st;
    // Opening a folder succeeds on POSIX; CreateFileW refuses it.
    if (::fstat(f, &st) != 0 || S_ISDIR(st.st_mode)) {
      ::close(f);
      f = -1;
      // EISDIR, so the noted cause says why the open was refused rather than whatever fstat or
      // close left in errno.
      errno = EISDIR;
    }
  }
  return File(noted(f));
}

File File::createWrite(const std::wstring& path) {
  const std::string p = native(path);
  if (p.empty()) return File();
  // An existing file is truncated to zero length; mode 0644 applies only when the file is created,
  // and the umask still narrows it.
  return File(noted(::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)));
}

File File::createNew(const std::wstring& path) {
  const std::string p = native(path);
  if (p.empty()) return File();
  // O_EXCL with O_CREAT fails on any existing name, and O_NOFOLLOW keeps a link in its place from
  // being followed, so a successful open is always a file this call created.
  return File(noted(::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)));
}

bool File::size(uint64_t* out) const {
  struct stat st;
  if (!isOpen() || ::fstat(fd(handle_.get()), &st) != 0) return false;
  *out = static_cast<uint64_t>(st.st_size);
  return true;
}

bool File::seek(uint64_t offset) {
  // SetFilePointerEx allows positions past the end; lseek does too.
  if (!isOpen() || offset > static_cast<uint64_t>(INT64_MAX)) return false;
  return ::lseek(fd(handle_.get()), static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(-1);
}

namespace {
// One read or write, retried while a signal interrupts it.
template <typename Call>
bool transfer(Call call, uint32_t* done) {
  // A short count is still a success: *done tells how much moved, and 0 from a read means end of
  // file. Only a failure other than EINTR is noted and returns false.
  ssize_t n;
  do {
    n = call();
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    noteRefusal();
    return false;
  }
  *done = static_cast<uint32_t>(n);
  return true;
}
}  // namespace

bool File::read(void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  // *done is cleared first, so a closed File or a failed call reports nothing moved.
  return isOpen() && transfer([&] { return ::read(fd(handle_.get()), buffer, count); }, done);
}

bool File::write(const void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  return isOpen() && transfer([&] { return ::write(fd(handle_.get()), buffer, count); }, done);
}

bool File::closeHandle(intptr_t handle) {
  // The open-file counter drops whether or not close succeeds.
  openFiles_.fetch_sub(1, std::memory_order_relaxed);
  // errno is restored afterwards, so closing a File on an error path does not overwrite the
  // refusal the caller is about to report.
  const int saved = errno;
  // After EINTR the descriptor is gone on Linux, and nothing was lost.
  const bool ok = ::close(fd(handle)) == 0 || errno == EINTR;
  errno = saved;
  return ok;
}

bool deleteFile(const std::wstring& path) {
  const std::string p = native(path);
  return !p.empty() && ::unlink(p.c_str()) == 0;
}

bool createDirectories(const std::wstring& path, bool* created) {
  if (created) *created = false;
  std::string p = native(path);
  if (p.empty()) return false;
  // One call when the parent exists; the path is walked only when it does not.
  bool made = ::mkdir(p.c_str(), 0755) == 0;
  if (!made && errno == ENOENT) {
    // For "/a/b/c" with only "/a" present, the first mkdir fails with ENOENT. The walk then tries
    // "/a" (EEXIST, passed over), "/a/b" and "/a/b/c", making each in turn. It starts at index 1,
    // so the leading "/" is never tried as a part.
    for (size_t i = 1; i <= p.size(); ++i) {
      if (i == p.size() || p[i] == '/') {
        const std::string part = p.substr(0, i);
        made = ::mkdir(part.c_str(), 0755) == 0;
        if (!made && errno != EEXIST) {
          noteRefusal();
          return false;
        }
      }
    }
  }
  // created reflects only the last mkdir, that of the full path.
  if (created) *created = made;
  if (made) return true;
  // mkdir failed: the path still counts as done when it is a folder, but a file of that name is
  // refused, with mkdir's error restored so the noted cause is that one and not stat's.
  const int error = errno;
  struct stat st;
  if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  errno = error;
  noteRefusal();
  return false;
}

bool removeEmptyFolder(const std::wstring& path) {
  const std::string p = native(path);
  // rmdir refuses a folder that still has entries; nothing is noted here, only the boolean
  // answers.
  return !p.empty() && ::rmdir(p.c_str()) == 0;
}

bool pathExists(const std::wstring& path) {
  struct stat st;
  const std::string p = native(path);
  // lstat, so a link counts as existing even when its target is gone.
  return !p.empty() && ::lstat(p.c_str(), &st) == 0;
}

bool isExistingFile(const std::wstring& path) {
  struct stat st;
  const std::string p = native(path);
  // stat follows links, so a link to a file counts and a dangling link does not.
  return !p.empty() && ::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool canReplace(const std::wstring& path) {
  const std::string p = native(path);
  struct stat st;
  if (p.empty()) return false;
  // A missing name can always be replaced; any other lstat failure falls through to be noted and
  // refused.
  if (::lstat(p.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
  } else if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
  } else if (S_ISLNK(st.st_mode) || ::access(p.c_str(), W_OK) == 0) {
    return true;
  }
  noteRefusal();
  return false;
}

bool replaceFile(const std::wstring& from, const std::wstring& to) {
  const std::string f = native(from), t = native(to);
  if (f.empty() || t.empty()) return false;
  // rename replaces an existing target in one step on the same file system; across file systems it
  // fails with EXDEV, which is noted as Unknown.
  if (::rename(f.c_str(), t.c_str()) == 0) return true;
  noteRefusal();
  return false;
}

// Lexical, like GetFullPathNameW: the path need not exist and links are not
// resolved.
std::wstring absolutePath(const std::wstring& path) {
  if (path.empty()) return {};
  std::wstring joined = path;
  if (path[0] != L'/') {
    // getcwd with a null buffer and size 0 allocates a buffer of the right size, freed below; a
    // failure gives an empty result.
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return {};
    joined = utf8ToWide(cwd) + L"/" + path;
    std::free(cwd);
  }
  // Each part between slashes is applied in turn: "." and empty parts vanish and ".." drops the
  // last kept part. With cwd "/home/u", "x/../y//./z" becomes "/home/u/y/z", and "/.." stays "/".
  std::wstring out;
  size_t start = 0;
  while (start <= joined.size()) {
    size_t end = joined.find(L'/', start);
    if (end == std::wstring::npos) end = joined.size();
    const std::wstring_view part(joined.data() + start, end - start);
    if (part == L"..") {
      const size_t cut = out.find_last_of(L'/');
      out.resize(cut == std::wstring::npos ? 0 : cut);
    } else if (!part.empty() && part != L".") {
      out += L'/';
      out += part;
    }
    start = end + 1;
  }
  return out.empty() ? L"/" : out;
}

bool availableBytesOnVolume(const std::wstring& path, uint64_t* availableBytes) {
  struct statvfs st;
  const std::string p = native(path);
  if (p.empty() || ::statvfs(p.c_str(), &st) != 0) return false;
  *availableBytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
  return true;
}

bool listFolder(const std::wstring& folder, const std::function<void(const FolderItem&)>& each,
                bool subfolders) {
  const std::string path = wideToUtf8(folder);
  DIR* dir = path.empty() ? nullptr : ::opendir(path.c_str());
  if (!dir) {
    // An empty path is refused without a note, since no system call ran to give a cause.
    if (!path.empty()) noteRefusal();
    return false;
  }
  const int at = ::dirfd(dir);
  // One item is reused for every entry, so the callback must copy anything it keeps.
  FolderItem item;
  while (const dirent* entry = ::readdir(dir)) {
    struct stat st;
    // fstatat on the open folder needs no joined path. AT_SYMLINK_NOFOLLOW reports a link as
    // itself, so a link to a folder is neither folder nor regular and has size 0. An entry that
    // vanished after readdir is skipped.
    if (::fstatat(at, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    item.folder = S_ISDIR(st.st_mode);
    // With subfolders off, every folder is skipped; with it on, only "." and ".." are.
    if (item.folder && (!subfolders || std::strcmp(entry->d_name, ".") == 0 ||
                        std::strcmp(entry->d_name, "..") == 0))
      continue;
    item.name = utf8ToWide(entry->d_name);
    item.regular = S_ISREG(st.st_mode);
    item.size = item.regular ? static_cast<uint64_t>(st.st_size) : 0;
    each(item);
  }
  ::closedir(dir);
  return true;
}

}  // namespace korvan
