// Internal: the temporary files of heartbeat saves. A save writes "<file>.tmp-<pid>-<n>" in the file's folder
// and moves it over the file; a process that ends mid-save leaves its temporary file behind.
#ifndef QUILLMERE_HEARTBEAT_TEMPORARY_FILES_H_
#define QUILLMERE_HEARTBEAT_TEMPORARY_FILES_H_

#include <string>

namespace halden {
namespace heartbeat {

// A name beside `path` that no heartbeat file can have (sanitised identifiers hold no '.'), unique per process
// and save, so that two writers of one file never share a temporary file.
std::u16string TemporaryPath(const std::u16string& path);

// Removes the temporary files of `path` whose writing process no longer exists, before it returns. One whose
// process still runs may be a save in progress, and stays; so do names that no save makes.
void RemoveAbandonedTemporaryFiles(const std::u16string& path);

// The same for many files at once, each listing of a folder serving every file of that folder asked for
// before the listing began. Returns at once when another thread is listing that folder: that thread then takes
// this request too, after its listing, so a call may do the work of others. Any thread.
void RemoveAbandonedTemporaryFilesBatched(const std::u16string& path);

}  // namespace heartbeat
}  // namespace halden

#endif  // QUILLMERE_HEARTBEAT_TEMPORARY_FILES_H_
