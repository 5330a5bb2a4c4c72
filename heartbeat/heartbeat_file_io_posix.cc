#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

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

}  // namespace file_io
}  // namespace heartbeat
}  // namespace halden
