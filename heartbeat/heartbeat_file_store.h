// The heartbeat storage file: one small binary file per app identifier, below the local application-data
// folder, read whole and rewritten whole.
//
// The file is one FlatBuffers buffer (no identifier, no size prefix) whose root table `HeartbeatRecord` holds
// `last_logged_date` (slot 4, string) and `agents` (slot 6, vector of `AgentDates` tables, each with
// `user_agent` at slot 4 and `dates`, a vector of strings, at slot 6). Other programs may read these files, so
// the layout and the build order in Save must not change.
//
// A store takes no locks: the constructor runs on the thread that builds the heartbeat controller, Load, Save
// and RemoveAbandonedTemporaryFiles only on that controller's worker. Every message goes to the store's logger
// at the error level.
#ifndef QUILLMERE_HEARTBEAT_HEARTBEAT_FILE_STORE_H_
#define QUILLMERE_HEARTBEAT_HEARTBEAT_FILE_STORE_H_

#include <map>
#include <string>
#include <vector>

#include "base/logger.h"

namespace halden {
namespace heartbeat {

struct StoredHeartbeats {
  std::string last_logged_date;  // date of the last recorded heartbeat; empty if there is none
  // For each user-agent string (byte-wise order), the dates recorded for it, oldest first.
  std::map<std::string, std::vector<std::string>> dates_by_agent;
};

// The UTF-16 path of the file of `identifier`: the folder "halden-heartbeat" below the local application-data
// folder (created when missing), then "heartbeats-" and the identifier without any of the characters
// / \ ? % * : | " < > . , ; =. Empty if the folder cannot be found or created (the error is logged) or if the
// identifier is not valid UTF-8. Blocks for the folder creation.
std::u16string HeartbeatFilePath(const std::string& identifier, const Logger& logger);

class HeartbeatFileStore {
 public:
  // Whether the constructor also clears the leftovers of interrupted saves (RemoveAbandonedTemporaryFiles).
  // That lists the whole folder, which holds one file per app, so a caller that builds many stores on one
  // thread may leave it to the thread that later uses the store.
  enum class Leftovers { kRemoveNow, kLeaveToCaller };

  // Finds the path and creates an empty file there if none exists; an existing file is left unchanged. Then,
  // unless `leftovers` says otherwise, removes the temporary files that saves of this file left behind (see
  // RemoveAbandonedTemporaryFiles). A failure is logged and leaves a store whose later calls fail and log.
  // `logger` must outlive the store.
  HeartbeatFileStore(const std::string& identifier, const Logger& logger,
                     Leftovers leftovers = Leftovers::kRemoveNow);

  HeartbeatFileStore(const HeartbeatFileStore&) = delete;
  HeartbeatFileStore& operator=(const HeartbeatFileStore&) = delete;

  // Reads the file. False (and logged) if it cannot be opened, read or measured, or is larger than 512000
  // bytes. Otherwise true, with `out` set to the stored record, or to an empty record if the contents fail
  // verification (empty and corrupt files included; not logged).
  bool Load(StoredHeartbeats& out) const;

  // Replaces the file's contents with `record`. The new buffer goes to a temporary file in the same folder,
  // which is flushed to the disk and then moved over the old file in one step, so a failed or interrupted save
  // leaves the previous file whole. False on any failure, with one message naming the file and the step that
  // failed (open, write, flush, close or replace). On Windows, while another handle holds the file open, blocks
  // for about a second at most waiting for it to be let go.
  bool Save(const StoredHeartbeats& record) const;

  // Removes the temporary files that saves of this file left behind when their process ended mid-save; those
  // of a process still running (this one included) stay, as do names that no save makes. Not logged.
  void RemoveAbandonedTemporaryFiles() const;
  // The same, with one listing of the folder serving the stores of every thread that asks meanwhile: returns
  // at once while another thread lists the folder, which then takes this store's files too. For the workers of
  // many stores at once (each listing reads one entry per app).
  void RemoveAbandonedTemporaryFilesBatched() const;

  const std::u16string& path() const { return path_; }

 private:
  std::u16string path_;  // empty if no folder could be found
  const Logger& logger_;
};

// Test seam: makes every Save from now on fail at the given step, until kSaveFaultNone is set again.
// kSaveFaultWrite writes half of the buffer to the temporary file and then fails. Safe from any thread.
enum SaveFault {
  kSaveFaultNone,
  kSaveFaultOpen,
  kSaveFaultWrite,
  kSaveFaultFlush,
  kSaveFaultReplace,
};
void SetSaveFaultForTesting(SaveFault fault);

}  // namespace heartbeat
}  // namespace halden

#endif  // QUILLMERE_HEARTBEAT_HEARTBEAT_FILE_STORE_H_
