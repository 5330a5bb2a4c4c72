// Internal: the file-system calls of the heartbeat store, on UTF-16 paths.
//
// Each platform half supplies all of them: heartbeat_file_io_win.cc (wide CRT calls and MoveFileExW) and
// heartbeat_file_io_posix.cc (the path as UTF-8, fsync and rename). None takes a lock; all block only for the
// file-system or process call itself.
#ifndef QUILLMERE_HEARTBEAT_HEARTBEAT_FILE_IO_H_
#define QUILLMERE_HEARTBEAT_HEARTBEAT_FILE_IO_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace halden {
namespace heartbeat {
namespace file_io {

// fopen with an ASCII `mode` ("ab", "rb", "wb"). Null on failure, also for an empty path.
std::FILE* OpenStream(const std::u16string& path, const char* mode);

// Flushes the stream and asks the system to put the file's data on the disk. True on success.
bool FlushToDisk(std::FILE* file);

// Moves `from` onto `to` in one step, replacing `to` if it exists, and returns once the move is on the disk
// as far as the platform allows. Both paths must lie in the same folder. True on success. While another handle
// holds `to` open, the Windows half waits (about a second at most) for it to let go.
bool AtomicReplace(const std::u16string& from, const std::u16string& to);

// Deletes a file; true on success.
bool RemoveFile(const std::u16string& path);

// The calling process's id, to keep temporary names of concurrent writers apart.
uint32_t CurrentProcessId();

// Full paths of the files in the folder of `path_prefix` whose names start with its last part (the text after
// its last separator). Empty when the folder cannot be listed.
std::vector<std::u16string> FilesStartingWith(const std::u16string& path_prefix);

// False only when no process with this id exists; one that exists but cannot be queried counts as running.
bool ProcessExists(uint32_t process_id);

}  // namespace file_io
}  // namespace heartbeat
}  // namespace halden

#endif  // QUILLMERE_HEARTBEAT_HEARTBEAT_FILE_IO_H_
