/*
 * Carries out the heartbeat store's file and process calls on POSIX, turning UTF-16 paths into
 * UTF-8 on the way in and listed names back on the way out. A save depends on the order of two
 * calls: FlushToDisk puts the temporary file's data on the disk, then AtomicReplace renames it and
 * syncs the folder.
 */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "heartbeat/heartbeat_file_io.h"
#include "values/text_encoding.h"

namespace halden {
namespace heartbeat {
namespace file_io {

namespace {

std::string NarrowPath(const std::u16string& path) { return NativeToUtf8(path); }

// A rename is on the disk only once its folder is: sync the folder that holds `path`.
void SyncParentFolder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // "/a/b" gives "/a", while "/b" needs the special case because the text before its slash is
  // empty.
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

std::FILE* OpenStream(const std::u16string& path, const char* mode) {
  if (path.empty()) return nullptr;
  return std::fopen(NarrowPath(path).c_str(), mode);
}

bool FlushToDisk(std::FILE* file) {
  // fsync covers only what the kernel already holds, so the stream's own buffer has to be handed
  // over first.
  if (std::fflush(file) != 0) return false;
  return fsync(fileno(file)) == 0;
}

bool AtomicReplace(const std::u16string& from, const std::u16string& to) {
  const std::string target = NarrowPath(to);
  if (std::rename(NarrowPath(from).c_str(), target.c_str()) != 0) return false;
  SyncParentFolder(target);
  return true;
}

bool RemoveFile(const std::u16string& path) { return std::remove(NarrowPath(path).c_str()) == 0; }

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

std::vector<std::u16string> FilesStartingWith(const std::u16string& path_prefix) {
  const std::string prefix = NarrowPath(path_prefix);
  const size_t slash = prefix.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : prefix.substr(0, slash + 1);
  const std::string name_prefix = slash == std::string::npos ? prefix : prefix.substr(slash + 1);
  std::vector<std::u16string> files;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return files;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, name_prefix.size(), name_prefix) == 0) files.push_back(Utf8ToNative(folder + name));
  }
  closedir(dir);
  return files;
}

bool ProcessExists(uint32_t process_id) {
  // 0 and ids beyond pid_t would name process groups or wrap around; no process has them.
  if (process_id == 0 || process_id > static_cast<uint32_t>(INT_MAX)) return false;
  // Signal 0 delivers nothing and only checks the target. A process that may not be signalled
  // fails with EPERM and so counts as running; an ended child also counts until its parent waits
  // for it.
  return kill(static_cast<pid_t>(process_id), 0) == 0 || errno != ESRCH;
}

}  // namespace file_io
}  // namespace heartbeat
}  // namespace halden
