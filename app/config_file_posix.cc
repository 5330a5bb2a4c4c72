// POSIX file access for the configuration file. open() never denies other processes access, so the sharing
// rule needs nothing here.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/config_file_platform.h"

namespace halden {
namespace config_internal {

const char kConfigPathSeparator = '/';

ConfigFileReader::~ConfigFileReader() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
}

OpenResult ConfigFileReader::Open(const char* path, std::string* /*error*/) {
  // O_NONBLOCK: a FIFO under the candidate name must not stall app creation in open(); it is refused below.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return OpenResult::kNotOpened;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return OpenResult::kNotOpened;
  }
  handle_ = fd;
  return OpenResult::kOpened;
}

int64_t ConfigFileReader::Size() {
  const int fd = static_cast<int>(handle_);
  const off_t end = lseek(fd, 0, SEEK_END);
  if (end < 0 || lseek(fd, 0, SEEK_SET) != 0) return -1;
  return static_cast<int64_t>(end);
}

int64_t ConfigFileReader::Read(char* buffer, size_t capacity) {
  for (;;) {
    const ssize_t count = read(static_cast<int>(handle_), buffer, capacity);
    if (count >= 0) return static_cast<int64_t>(count);
    if (errno != EINTR) return -1;
  }
}

}  // namespace config_internal
}  // namespace halden
