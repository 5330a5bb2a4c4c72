#include "heartbeat/temporary_files.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "base/mutex.h"
#include "heartbeat/heartbeat_file_io.h"

namespace halden {
namespace heartbeat {

namespace {

constexpr char16_t kTemporaryMark[] = u".tmp-";
constexpr size_t kTemporaryMarkLength = 5;

std::atomic<uint64_t> g_temp_counter{0};

// The writer's process id from the part of a temporary name after ".tmp-": "<pid>-<n>", both decimal.
bool ParseTemporarySuffix(const std::u16string& name, size_t start, uint32_t* process_id) {
  const size_t dash = name.find(u'-', start);
  if (dash == start || dash == std::u16string::npos || dash - start > 10 || dash + 1 == name.size()) {
    return false;
  }
  uint64_t id = 0;
  for (size_t i = start; i < name.size(); ++i) {
    if (i == dash) continue;
    if (name[i] < u'0' || name[i] > u'9') return false;
    if (i < dash) id = id * 10 + static_cast<uint64_t>(name[i] - u'0');
  }
  if (id > UINT32_MAX) return false;
  *process_id = static_cast<uint32_t>(id);
  return true;
}

// Removes `temp`, a temporary file of a save, if its name is one a save makes and its process has ended.
// `suffix` is where the text after ".tmp-" starts.
void RemoveIfAbandoned(const std::u16string& temp, size_t suffix) {
  uint32_t process_id = 0;
  if (!ParseTemporarySuffix(temp, suffix, &process_id)) return;
  if (!file_io::ProcessExists(process_id)) file_io::RemoveFile(temp);
}

// The folder part of a heartbeat path, its separator included.
std::u16string FolderOf(const std::u16string& path) {
  const size_t separator = path.find_last_of(u"/\\");
  return separator == std::u16string::npos ? std::u16string() : path.substr(0, separator + 1);
}

// The batched requests: for each folder, the files waiting for the next listing, and whether a thread is
// working through the folder's requests now.
class SweepRequests {
 public:
  void Add(const std::u16string& path) {
    const std::u16string folder = FolderOf(path);
    std::set<std::u16string> batch;
    {
      MutexLock lock(mutex_);
      Folder& state = folders_[folder];
      state.waiting.insert(path);
      if (state.sweeping) return;  // the sweeping thread takes it after its listing
      state.sweeping = true;
      batch.swap(state.waiting);
    }
    while (!batch.empty()) {
      Sweep(folder, batch);
      MutexLock lock(mutex_);
      Folder& state = folders_[folder];
      batch.clear();
      batch.swap(state.waiting);
      if (batch.empty()) folders_.erase(folder);
    }
  }

 private:
  struct Folder {
    std::set<std::u16string> waiting;
    bool sweeping = false;
  };

  // One listing of `folder`; the temporary files of those in `paths` are judged.
  static void Sweep(const std::u16string& folder, const std::set<std::u16string>& paths) {
    for (const std::u16string& file : file_io::FilesStartingWith(folder)) {
      // Heartbeat file names hold no '.', so the first mark ends the name of the file that was being saved.
      const size_t mark = file.find(kTemporaryMark, folder.size());
      if (mark == std::u16string::npos) continue;
      // A lookup of the exact path, so a match that ignored letter case is not taken for the file's own.
      if (paths.count(file.substr(0, mark)) == 0) continue;
      RemoveIfAbandoned(file, mark + kTemporaryMarkLength);
    }
  }

  Mutex mutex_{kMutexNonRecursive};
  std::map<std::u16string, Folder> folders_;
};

SweepRequests& Requests() {
  // Never destroyed: a heartbeat worker may still sweep during static destruction.
  static SweepRequests* requests = new SweepRequests();
  return *requests;
}

}  // namespace

std::u16string TemporaryPath(const std::u16string& path) {
  const std::string suffix = ".tmp-" + std::to_string(file_io::CurrentProcessId()) + "-" +
                             std::to_string(g_temp_counter.fetch_add(1) + 1);
  return path + std::u16string(suffix.begin(), suffix.end());
}

void RemoveAbandonedTemporaryFiles(const std::u16string& path) {
  const std::u16string prefix = path + kTemporaryMark;
  for (const std::u16string& temp : file_io::FilesStartingWith(prefix)) {
    if (temp.compare(0, prefix.size(), prefix) != 0) continue;  // a match that ignored letter case
    RemoveIfAbandoned(temp, prefix.size());
  }
}

void RemoveAbandonedTemporaryFilesBatched(const std::u16string& path) {
  if (!path.empty()) Requests().Add(path);
}

}  // namespace heartbeat
}  // namespace halden
