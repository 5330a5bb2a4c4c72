/*
 * Stores the heartbeats of one identifier in a FlatBuffers file that is read and rewritten whole.
 * The constructor turns the identifier into a path and makes sure a file exists there. Load
 * measures, reads and verifies the bytes before it decodes them; Save encodes the record, writes
 * it to a temporary file and moves that over the old one. An empty path stands for a store without
 * a file: opening it yields null, so Load and Save fail and log. The fault setting for tests is
 * shared by all stores in the process.
 */
#include "heartbeat/heartbeat_file_store.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <regex>
#include <utility>

#include "flatbuffers/flatbuffers.h"
#include "heartbeat/heartbeat_file_io.h"
#include "heartbeat/temporary_files.h"
#include "values/app_data_dir.h"
#include "values/text_encoding.h"

namespace halden {
namespace heartbeat {

namespace {

constexpr long kMaxFileSize = 512000;

// Vtable slots of the two tables.
constexpr flatbuffers::voffset_t kRecordLastLoggedDate = 4;
// A FlatBuffers vtable starts with two 16-bit sizes, so field n (from 0) has slot 4 + 2n: the
// first field is at 4, the second at 6. Each table type counts from 4 again. Stored files depend
// on these numbers.
constexpr flatbuffers::voffset_t kRecordAgents = 6;
constexpr flatbuffers::voffset_t kAgentUserAgent = 4;
constexpr flatbuffers::voffset_t kAgentDates = 6;

using StringVector = flatbuffers::Vector<flatbuffers::Offset<flatbuffers::String>>;

// Read-side views of the two tables, with the checks the verifier runs on them.
struct AgentDatesTable : private flatbuffers::Table {
  // Null if the field is absent from the table, which verification allows; DecodeBuffer checks for
  // it.
  const flatbuffers::String* user_agent() const {
    return GetPointer<const flatbuffers::String*>(kAgentUserAgent);
  }
  const StringVector* dates() const { return GetPointer<const StringVector*>(kAgentDates); }
  // The order matters: the && chain reads a field only after the table start and that field's
  // offset have been checked. Absent fields pass.
  bool Verify(flatbuffers::Verifier& verifier) const {
    return VerifyTableStart(verifier) && VerifyOffset(verifier, kAgentUserAgent) &&
           verifier.VerifyString(user_agent()) && VerifyOffset(verifier, kAgentDates) &&
           verifier.VerifyVector(dates()) && verifier.VerifyVectorOfStrings(dates()) && verifier.EndTable();
  }
};

using AgentVector = flatbuffers::Vector<flatbuffers::Offset<AgentDatesTable>>;

struct HeartbeatRecordTable : private flatbuffers::Table {
  const flatbuffers::String* last_logged_date() const {
    return GetPointer<const flatbuffers::String*>(kRecordLastLoggedDate);
  }
  const AgentVector* agents() const { return GetPointer<const AgentVector*>(kRecordAgents); }
  // Works like the check above, and VerifyVectorOfTables runs AgentDatesTable::Verify on each
  // element, so one call covers the whole tree.
  bool Verify(flatbuffers::Verifier& verifier) const {
    return VerifyTableStart(verifier) && VerifyOffset(verifier, kRecordLastLoggedDate) &&
           verifier.VerifyString(last_logged_date()) && VerifyOffset(verifier, kRecordAgents) &&
           verifier.VerifyVector(agents()) && verifier.VerifyVectorOfTables(agents()) && verifier.EndTable();
  }
};

// Atomic because a test may set it on one thread while a controller's worker saves on another.
std::atomic<int> g_save_fault{kSaveFaultNone};

// True if `text` is well-formed UTF-8: no stray or missing continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF. This is what a strict converter accepts.
bool IsStrictUtf8(const std::string& text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length;
    uint32_t code;
    // The smallest code point that needs this many bytes; a lower result is an overlong form.
    uint32_t min;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, code = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, code = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, code = lead & 0x07, min = 0x10000;
    } else {
      // Stray continuation bytes (0x80 to 0xBF) and leads from 0xF8 up end here.
      return false;
    }
    // A sequence cut off by the end of the text; without this test the loop would read past it.
    if (n - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      code = (code << 6) | (next & 0x3F);
    }
    // C0 AF decodes to 0x2F, below 0x80, and is refused as overlong; ED A0 80 decodes to 0xD800, a
    // surrogate.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// Builds children before parents, since FlatBuffers does not allow a string or vector to be
// created while a table is open. Agents follow the map's byte-wise order, so equal records give
// the same layout.
flatbuffers::DetachedBuffer BuildBuffer(const StoredHeartbeats& record) {
  flatbuffers::FlatBufferBuilder builder;
  const auto last_logged_date = builder.CreateString(record.last_logged_date);
  std::vector<flatbuffers::Offset<AgentDatesTable>> agents;
  agents.reserve(record.dates_by_agent.size());
  for (const auto& entry : record.dates_by_agent) {
    const auto user_agent = builder.CreateString(entry.first);
    std::vector<flatbuffers::Offset<flatbuffers::String>> date_offsets;
    date_offsets.reserve(entry.second.size());
    for (const std::string& date : entry.second) date_offsets.push_back(builder.CreateString(date));
    const auto dates = builder.CreateVector(date_offsets);
    const flatbuffers::uoffset_t start = builder.StartTable();
    // The order of the AddOffset calls decides where the fields lie in the table, so swapping them
    // would change the bytes written.
    builder.AddOffset(kAgentDates, dates);
    builder.AddOffset(kAgentUserAgent, user_agent);
    agents.push_back(flatbuffers::Offset<AgentDatesTable>(builder.EndTable(start)));
  }
  const auto agent_vector = builder.CreateVector(agents);
  const flatbuffers::uoffset_t start = builder.StartTable();
  builder.AddOffset(kRecordAgents, agent_vector);
  builder.AddOffset(kRecordLastLoggedDate, last_logged_date);
  builder.Finish(flatbuffers::Offset<HeartbeatRecordTable>(builder.EndTable(start)));
  return builder.Release();
}

// Decodes a buffer; false if it does not verify as a HeartbeatRecord.
bool DecodeBuffer(const std::vector<uint8_t>& bytes, StoredHeartbeats& out) {
  // Catches the empty file that the constructor creates, before the verifier is given a buffer
  // with no room for a table.
  if (bytes.size() <= sizeof(flatbuffers::uoffset_t)) return false;
  flatbuffers::Verifier verifier(bytes.data(), bytes.size());  // depth 64, 1000000 tables, alignment checked
  // The accessors used below do no bounds checks of their own, so nothing may be read before this
  // succeeds. Null means that no file identifier is expected.
  if (!verifier.VerifyBuffer<HeartbeatRecordTable>(nullptr)) return false;
  const auto* root = flatbuffers::GetRoot<HeartbeatRecordTable>(bytes.data());
  StoredHeartbeats record;
  if (root->last_logged_date() != nullptr) record.last_logged_date = root->last_logged_date()->str();
  if (const AgentVector* agents = root->agents()) {
    for (flatbuffers::uoffset_t i = 0; i < agents->size(); ++i) {
      const AgentDatesTable* agent = agents->Get(i);
      const StringVector* dates = agent->dates();
      if (dates == nullptr || dates->size() == 0) continue;  // adds no map entry
      const std::string user_agent = agent->user_agent() != nullptr ? agent->user_agent()->str() : "";
      // If two tables carry the same user agent, their dates are joined in one list, in file
      // order.
      std::vector<std::string>& list = record.dates_by_agent[user_agent];
      for (flatbuffers::uoffset_t k = 0; k < dates->size(); ++k) list.push_back(dates->Get(k)->str());
    }
  }
  out = std::move(record);
  return true;
}

// Writes `bytes` to the freshly opened temporary file, flushes it to the disk and closes it. Returns the
// message format of the first step that failed (its %s is the heartbeat file), or null on success.
const char* WriteTemporaryFile(std::FILE* file, const flatbuffers::DetachedBuffer& bytes, SaveFault fault) {
  const char* failed = nullptr;
  if (fault == kSaveFaultWrite) {
    // Leaves a truncated buffer, for example 50 of 100 bytes, as an interrupted write would.
    std::fwrite(bytes.data(), 1, bytes.size() / 2, file);
    failed = "Unable to write '%s'.";
  } else if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    failed = "Unable to write '%s'.";
  } else if (fault == kSaveFaultFlush || !file_io::FlushToDisk(file)) {
    failed = "Unable to flush '%s' to the disk.";
  }
  // A failed close may mean lost data, and this file is about to replace the old one: it counts.
  if (std::fclose(file) != 0 && failed == nullptr) failed = "Unable to close '%s' after writing.";
  // The stream is closed on every path, and the earliest failure is the one reported.
  return failed;
}

}  // namespace

std::u16string HeartbeatFilePath(const std::string& identifier, const Logger& logger) {
  std::string error;
  const std::string folder = AppDataDir("halden-heartbeat", /*should_create=*/true, &error);
  if (!error.empty()) {
    logger.LogError("%s", error.c_str());
    return std::u16string();
  }
  if (folder.empty()) return std::u16string();
  // Built once, on first use. With separators removed, the identifier stays a single name inside
  // the folder, and with dots removed no heartbeat file can be named like a ".tmp-" file.
  // "com.example:one" becomes "comexampleone", so identifiers that differ only in these characters
  // share a file.
  static const std::regex kRemoved("[/\\\\?%*:|\"<>.,;=]", std::regex::ECMAScript);
  const std::string sanitised = std::regex_replace(identifier, kRemoved, "");
  const std::string path = folder + "/" + "heartbeats-" + sanitised;
  // An identifier that is not UTF-8 has no path; every later open then fails and logs.
  if (!IsStrictUtf8(path)) return std::u16string();
  return Utf8ToNative(path);
}

HeartbeatFileStore::HeartbeatFileStore(const std::string& identifier, const Logger& logger, Leftovers leftovers)
    : path_(HeartbeatFilePath(identifier, logger)), logger_(logger) {
  // Append mode creates a missing file but never truncates an existing one, as "wb" would.
  std::FILE* file = file_io::OpenStream(path_, "ab");
  if (file == nullptr) {
    logger_.LogError("Unable to open '%s'.", NativeToUtf8(path_).c_str());
    return;
  }
  std::fclose(file);
  if (leftovers == Leftovers::kRemoveNow) RemoveAbandonedTemporaryFiles();
}

void HeartbeatFileStore::RemoveAbandonedTemporaryFiles() const {
  // The namespace is spelled out because the member of the same name would otherwise hide the free
  // function.
  if (!path_.empty()) heartbeat::RemoveAbandonedTemporaryFiles(path_);
}

void HeartbeatFileStore::RemoveAbandonedTemporaryFilesBatched() const {
  heartbeat::RemoveAbandonedTemporaryFilesBatched(path_);
}

bool HeartbeatFileStore::Load(StoredHeartbeats& out) const {
  const std::string name = NativeToUtf8(path_);
  std::FILE* file = file_io::OpenStream(path_, "rb");
  if (file == nullptr || std::fseek(file, 0, SEEK_END) != 0) {
    if (file != nullptr) std::fclose(file);
    logger_.LogError("Unable to open '%s' for reading.", name.c_str());
    return false;
  }
  const long size = std::ftell(file);
  if (size > kMaxFileSize) {
    std::fclose(file);
    logger_.LogError("'%s' is too large to read.", name.c_str());
    return false;
  }
  // A failed ftell gives -1, which passes the size limit above and has to stop here: cast to
  // size_t below it would become a huge length.
  if (size < 0) {
    std::fclose(file);
    logger_.LogError("Failed to determine size of '%s'.", name.c_str());
    return false;
  }
  // A size of 0 is no error: fread returns 0 as expected, decoding refuses the empty buffer, and
  // the caller gets an empty record.
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  const bool read_all = std::fseek(file, 0, SEEK_SET) == 0 &&
                        std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
  std::fclose(file);
  if (!read_all) {
    // Reading a partial file as "corrupt, hence empty" would let the next save wipe every stored heartbeat.
    logger_.LogError("Unable to read '%s'.", name.c_str());
    return false;
  }
  if (!DecodeBuffer(bytes, out)) out = StoredHeartbeats();
  return true;
}

bool HeartbeatFileStore::Save(const StoredHeartbeats& record) const {
  // Read once, so a change made during this save cannot affect it halfway.
  const SaveFault fault = static_cast<SaveFault>(g_save_fault.load());
  const flatbuffers::DetachedBuffer bytes = BuildBuffer(record);
  // Without a path the temporary name stays empty as well, so the open below fails and is logged.
  const std::u16string temp = path_.empty() ? std::u16string() : TemporaryPath(path_);
  std::FILE* file = fault == kSaveFaultOpen ? nullptr : file_io::OpenStream(temp, "wb");
  if (file == nullptr) {
    // The message names the heartbeat file: the temporary file is only a step of writing it.
    logger_.LogError("Unable to open '%s' for writing.", NativeToUtf8(path_).c_str());
    return false;
  }
  const char* failed = WriteTemporaryFile(file, bytes, fault);
  // The temporary file is already flushed and closed here, so the old file is only ever replaced
  // by complete data.
  if (failed == nullptr && (fault == kSaveFaultReplace || !file_io::AtomicReplace(temp, path_))) {
    failed = "Unable to replace '%s'.";
  }
  if (failed != nullptr) {
    // The old file has not been touched; only the temporary one has to go.
    file_io::RemoveFile(temp);
    logger_.LogError(failed, NativeToUtf8(path_).c_str());
    return false;
  }
  return true;
}

void SetSaveFaultForTesting(SaveFault fault) { g_save_fault.store(fault); }

}  // namespace heartbeat
}  // namespace halden
