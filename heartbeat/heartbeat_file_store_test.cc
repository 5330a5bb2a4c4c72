/*
 * Checks the heartbeat store against real files in a test folder: which file an identifier maps
 * to, the exact bytes a save produces, how damaged or oversized files load, and which temporary
 * files are cleaned up. Tests build a StoredHeartbeats record, pass it through Save and Load or
 * write raw bytes between the two, then compare the file, the loaded record, the logged messages
 * and the temporary files left in the folder. The save fault and the app data folder override are
 * set through free functions, not on a store, so a test that changes one must put it back.
 */
#include "heartbeat/heartbeat_file_store.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "heartbeat/heartbeat_file_io.h"
#include "heartbeat/heartbeat_record_generated.h"
#include "heartbeat/heartbeat_test_util.h"
#include "values/app_data_dir.h"
#include "values/text_encoding.h"

namespace halden {
namespace heartbeat {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::HeartbeatFolderTest;
namespace fs = std::filesystem;

// Whether a generated table has the field at `slot` (the generated classes hide their Table base).
bool HasField(const void* table, flatbuffers::voffset_t slot) {
  // CheckField looks the slot up in the table's vtable, so a field that was written with an empty
  // value still counts as present, while one that was left out does not. The pointer comes in as
  // void because the generated classes cannot be converted to Table directly.
  return static_cast<const flatbuffers::Table*>(table)->CheckField(slot);
}

class HeartbeatFileStoreTest : public HeartbeatFolderTest {
 protected:
  void TearDown() override {
    // The fault belongs to no store object and would carry over into the next test, so it is
    // cleared even when an assertion ended the test body early.
    SetSaveFaultForTesting(kSaveFaultNone);
    HeartbeatFolderTest::TearDown();
  }

  // The agents are inserted out of byte order on purpose: the layout test then shows that the file
  // follows the map's order, not the order of insertion.
  static StoredHeartbeats SampleRecord() {
    StoredHeartbeats record;
    record.last_logged_date = "2024-03-07";
    record.dates_by_agent["hld-cpp/1.0 weft/3"] = {"2024-03-05", "2024-03-07"};
    record.dates_by_agent[""] = {""};  // empty strings are stored like any other
    record.dates_by_agent["a-agent"] = {"2024-01-01"};
    return record;
  }

  // The bytes the file must hold for `record`, built with the flatc accessors in the file's build order.
  static std::string ExpectedBytes(const StoredHeartbeats& record) {
    // FlatBuffers fills its buffer from the back, so the order of the Create calls decides where
    // each string, vector and table lands. Changing the order here gives a different file with the
    // same meaning, and the byte comparison fails.
    flatbuffers::FlatBufferBuilder builder;
    const auto last = builder.CreateString(record.last_logged_date);
    std::vector<flatbuffers::Offset<heartbeat_schema::AgentDates>> agents;
    for (const auto& entry : record.dates_by_agent) {
      const auto agent = builder.CreateString(entry.first);
      std::vector<flatbuffers::Offset<flatbuffers::String>> dates;
      for (const std::string& date : entry.second) dates.push_back(builder.CreateString(date));
      // Strings cannot be created while a vector or table is under construction, so all dates of
      // an agent exist before their vector, and the vector before its table.
      const auto date_vector = builder.CreateVector(dates);
      agents.push_back(heartbeat_schema::CreateAgentDates(builder, agent, date_vector));
    }
    const auto agent_vector = builder.CreateVector(agents);
    builder.Finish(heartbeat_schema::CreateHeartbeatRecord(builder, last, agent_vector));
    return std::string(reinterpret_cast<const char*>(builder.GetBufferPointer()), builder.GetSize());
  }

  std::vector<std::string> messages() const { return capture_.messages(); }
  // The folder lookup keeps the base folder's own separators and joins the rest with '/'.
  std::string StorePath(const std::string& file_name) const {
    return NativeToUtf8(base_) + "/halden-heartbeat/" + file_name;
  }
};

TEST_F(HeartbeatFileStoreTest, NewStoreCreatesAnEmptyFileAndKeepsAnExistingOne) {
  {
    HeartbeatFileStore store("my.app:one", logger_);
    EXPECT_EQ(NativeToUtf8(store.path()), StorePath("heartbeats-myappone"));
    ASSERT_TRUE(fs::exists(FileFor("myappone")));
    EXPECT_EQ(fs::file_size(FileFor("myappone")), 0u);
    // Starts out filled, so that the checks below prove Load clears what the record held, not
    // merely that it adds nothing.
    StoredHeartbeats record = SampleRecord();
    EXPECT_TRUE(store.Load(record));
    EXPECT_THAT(record.last_logged_date, IsEmpty());
    EXPECT_THAT(record.dates_by_agent, IsEmpty());
    // Gives the file contents, so that the second store for the same identifier would be caught if
    // it truncated an existing file.
    ASSERT_TRUE(store.Save(SampleRecord()));
  }
  const std::string saved = ReadBytes(FileFor("myappone"));
  HeartbeatFileStore again("my.app:one", logger_);
  EXPECT_EQ(ReadBytes(FileFor("myappone")), saved);
  EXPECT_THAT(messages(), IsEmpty());
}

// A leftover is named after its heartbeat file, then ".tmp-", a process id, "-" and a number. Only
// a complete match whose process no longer runs may be deleted; the kept names each break one part
// of that rule.
TEST_F(HeartbeatFileStoreTest, NewStoreRemovesTheTemporaryFilesOfItsFileWhoseWriterIsGone) {
  { HeartbeatFileStore first("app", logger_); }  // makes the folder
  const std::string own = std::to_string(file_io::CurrentProcessId());
  // Still fits an unsigned 32-bit id, whose maximum is 4294967295.
  const std::string gone = "4000000000";  // no process has this id
  const std::vector<std::string> removed = {"heartbeats-app.tmp-" + gone + "-1", "heartbeats-app.tmp-" + gone + "-27"};
  const std::vector<std::string> kept = {
      "heartbeats-app.tmp-" + own + "-1",     // this process may be saving right now
      "heartbeats-other.tmp-" + gone + "-1",  // another file's
      "heartbeats-app.tmp-" + gone,           // not a name that a save makes
      "heartbeats-app.tmp-" + gone + "-1b",
      "heartbeats-app.tmp-x-1",
  };
  for (const auto* names : {&removed, &kept}) {
    for (const std::string& name : *names) WriteBytes(folder() / name, "half a buffer");
  }
  HeartbeatFileStore store("app", logger_);
  // The heartbeat file itself exists too but is not among the stray files. The order of a folder
  // listing is unspecified, hence the unordered match.
  EXPECT_THAT(StrayFiles(), ::testing::UnorderedElementsAreArray(kept));
  EXPECT_THAT(messages(), IsEmpty());
}

TEST_F(HeartbeatFileStoreTest, LeftoversLeftToTheCallerGoOnlyWhenAskedAndOnlyForThatStore) {
  { HeartbeatFileStore first("app", logger_); }  // makes the folder
  const std::string own = std::to_string(file_io::CurrentProcessId());
  const std::string gone = "4000000000";  // no process has this id
  const std::vector<std::string> of_app = {"heartbeats-app.tmp-" + gone + "-1", "heartbeats-app.tmp-" + gone + "-2"};
  const std::vector<std::string> of_other = {"heartbeats-other.tmp-" + gone + "-1"};
  // The last name both starts like a leftover of "app" and ends in a well-formed suffix, so
  // checking the two ends separately would wrongly delete it.
  const std::vector<std::string> always_kept = {
      "heartbeats-app.tmp-" + own + "-1",
      "heartbeats-app.tmp-" + gone,
      "heartbeats-apple.tmp-" + gone + "-1",  // a file whose name starts with this one's
      "heartbeats-app.tmp-" + gone + "-1.tmp-" + gone + "-1",
  };
  std::vector<std::string> all;
  for (const auto* names : {&of_app, &of_other, &always_kept}) {
    for (const std::string& name : *names) {
      WriteBytes(folder() / name, "half a buffer");
      all.push_back(name);
    }
  }
  // With kLeaveToCaller the constructor removes nothing, which the check after both constructions
  // confirms. Cleanup then happens only on an explicit call.
  HeartbeatFileStore app("app", logger_, HeartbeatFileStore::Leftovers::kLeaveToCaller);
  HeartbeatFileStore other("other", logger_, HeartbeatFileStore::Leftovers::kLeaveToCaller);
  EXPECT_THAT(StrayFiles(), ::testing::UnorderedElementsAreArray(all));

  // "other" has not asked yet, so its leftover must survive a batched pass that serves only "app".
  app.RemoveAbandonedTemporaryFilesBatched();
  std::vector<std::string> left = of_other;
  left.insert(left.end(), always_kept.begin(), always_kept.end());
  EXPECT_THAT(StrayFiles(), ::testing::UnorderedElementsAreArray(left));

  other.RemoveAbandonedTemporaryFiles();
  EXPECT_THAT(StrayFiles(), ::testing::UnorderedElementsAreArray(always_kept));
  EXPECT_THAT(messages(), IsEmpty());
}

TEST_F(HeartbeatFileStoreTest, BatchedLeftoverRemovalOfManyThreadsAtOnceMissesNoStore) {
  constexpr int kStores = 24;
  std::vector<std::unique_ptr<HeartbeatFileStore>> stores;
  for (int i = 0; i < kStores; ++i) {
    // The store comes before its leftover because constructing it creates the folder. The names
    // also overlap: "app1" is the beginning of "app10" to "app19", so a loose prefix match would
    // credit files to the wrong store.
    stores.push_back(std::make_unique<HeartbeatFileStore>("app" + std::to_string(i), logger_,
                                                          HeartbeatFileStore::Leftovers::kLeaveToCaller));
    WriteBytes(folder() / ("heartbeats-app" + std::to_string(i) + ".tmp-4000000000-1"), "half a buffer");
  }
  ASSERT_EQ(StrayFiles().size(), static_cast<size_t>(kStores));
  // Every thread asks at about the same moment; each returns either after its own listing or while another
  // thread's listing runs, which must then serve it as well before that thread returns.
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kStores; ++i) {
    // The index is captured by value, since the loop variable changes while the threads start;
    // everything else is shared by reference.
    threads.emplace_back([&, i] {
      // Counts arrivals, and the loop below holds each thread until all 24 are there, so that the
      // calls overlap as much as possible.
      ready.fetch_add(1);
      while (ready.load() < kStores) std::this_thread::yield();
      stores[static_cast<size_t>(i)]->RemoveAbandonedTemporaryFilesBatched();
    });
  }
  for (std::thread& thread : threads) thread.join();
  // No call follows the joins, so a request that was dropped during another thread's listing would
  // show up here as a remaining file.
  EXPECT_THAT(StrayFiles(), IsEmpty());
}

TEST_F(HeartbeatFileStoreTest, FileNameDropsExactlyTheFourteenCharacters) {
  // The second case consists of exactly the fourteen removed characters and leaves the bare
  // prefix. The others show that brackets, spaces, quotes and the bytes of a non-ASCII letter
  // stay.
  const struct {
    const char* identifier;
    const char* file_name;
  } kCases[] = {
      {"my.app:one", "heartbeats-myappone"},
      {"/\\?%*:|\"<>.,;=", "heartbeats-"},
      {"[a]_b c-d+e'f", "heartbeats-[a]_b c-d+e'f"},
      {"com.example.app.__HLDAPP_DEFAULT", "heartbeats-comexampleapp__HLDAPP_DEFAULT"},
      {"caf\xC3\xA9.x", "heartbeats-caf\xC3\xA9x"},
  };
  for (const auto& c : kCases) {
    HeartbeatFileStore store(c.identifier, logger_);
    const std::string expected = StorePath(c.file_name);
    EXPECT_EQ(NativeToUtf8(store.path()), expected) << c.identifier;
    // Converted to the native form first, because a path built from a narrow string on Windows
    // would not be read as UTF-8 and the accented name would not be found.
    EXPECT_TRUE(fs::exists(fs::path(Utf8ToNative(expected)))) << c.identifier;
  }
  // Identifiers that differ only in removed characters share one file.
  HeartbeatFileStore first("a.b", logger_);
  HeartbeatFileStore second("a;b", logger_);
  EXPECT_EQ(first.path(), second.path());
  EXPECT_THAT(messages(), IsEmpty());
}

TEST_F(HeartbeatFileStoreTest, SaveWritesTheExactLayout) {
  HeartbeatFileStore store("layout", logger_);
  const StoredHeartbeats record = SampleRecord();
  ASSERT_TRUE(store.Save(record));
  const std::string bytes = ReadBytes(FileFor("layout"));
  EXPECT_EQ(bytes, ExpectedBytes(record)) << "build order or layout changed";

  // Read back with the accessors generated from the test's own schema.
  flatbuffers::Verifier verifier(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  // The accessors used below do no bounds checks, so the test must stop here if the buffer does
  // not verify.
  ASSERT_TRUE(heartbeat_schema::VerifyHeartbeatRecordBuffer(verifier));
  // A vtable begins with two 16-bit sizes, so the first field sits at 4 and the second at 6.
  // Reordering the schema's fields would change these numbers and make existing files unreadable.
  EXPECT_EQ(heartbeat_schema::HeartbeatRecord::VT_LAST_LOGGED_DATE, 4);
  EXPECT_EQ(heartbeat_schema::HeartbeatRecord::VT_AGENTS, 6);
  EXPECT_EQ(heartbeat_schema::AgentDates::VT_USER_AGENT, 4);
  EXPECT_EQ(heartbeat_schema::AgentDates::VT_DATES, 6);
  const auto* root = heartbeat_schema::GetHeartbeatRecord(bytes.data());
  EXPECT_TRUE(HasField(root, heartbeat_schema::HeartbeatRecord::VT_LAST_LOGGED_DATE));
  EXPECT_EQ(root->last_logged_date()->str(), "2024-03-07");
  ASSERT_EQ(root->agents()->size(), 3u);
  // Map order is byte-wise: "" < "a-agent" < "hld-cpp/...".
  const auto* empty_agent = root->agents()->Get(0);
  EXPECT_TRUE(HasField(empty_agent, heartbeat_schema::AgentDates::VT_USER_AGENT));
  EXPECT_EQ(empty_agent->user_agent()->str(), "");
  ASSERT_EQ(empty_agent->dates()->size(), 1u);
  EXPECT_EQ(empty_agent->dates()->Get(0)->str(), "");
  EXPECT_EQ(root->agents()->Get(1)->user_agent()->str(), "a-agent");
  const auto* cpp = root->agents()->Get(2);
  EXPECT_EQ(cpp->user_agent()->str(), "hld-cpp/1.0 weft/3");
  ASSERT_EQ(cpp->dates()->size(), 2u);
  EXPECT_EQ(cpp->dates()->Get(0)->str(), "2024-03-05");
  EXPECT_EQ(cpp->dates()->Get(1)->str(), "2024-03-07");

  // An empty record still writes the date string and the (empty) agent vector.
  ASSERT_TRUE(store.Save(StoredHeartbeats()));
  const std::string empty = ReadBytes(FileFor("layout"));
  EXPECT_EQ(empty, ExpectedBytes(StoredHeartbeats()));
  const auto* empty_root = heartbeat_schema::GetHeartbeatRecord(empty.data());
  EXPECT_TRUE(HasField(empty_root, heartbeat_schema::HeartbeatRecord::VT_LAST_LOGGED_DATE));
  EXPECT_TRUE(HasField(empty_root, heartbeat_schema::HeartbeatRecord::VT_AGENTS));
}

TEST_F(HeartbeatFileStoreTest, RoundTripDropsAgentsWithoutDates) {
  HeartbeatFileStore store("round", logger_);
  StoredHeartbeats record = SampleRecord();
  // An empty list is dropped, but the sample's list holding one empty string is kept: what counts
  // is the number of dates, not their content.
  record.dates_by_agent["no-dates"] = {};
  ASSERT_TRUE(store.Save(record));
  StoredHeartbeats loaded;
  ASSERT_TRUE(store.Load(loaded));
  record.dates_by_agent.erase("no-dates");
  EXPECT_EQ(loaded.last_logged_date, record.last_logged_date);
  EXPECT_EQ(loaded.dates_by_agent, record.dates_by_agent);
}

TEST_F(HeartbeatFileStoreTest, LoadMergesRepeatedAgentsAndReadsAbsentFieldsAsEmpty) {
  HeartbeatFileStore store("merge", logger_);
  // Built by hand because a StoredHeartbeats map cannot hold the same agent twice, nor an agent
  // field that is absent.
  flatbuffers::FlatBufferBuilder builder;
  auto element = [&](const char* agent, std::vector<std::string> dates) {
    // A zero offset makes the generated Create function leave the field out, which differs from
    // storing an empty string.
    const auto agent_offset = agent != nullptr ? builder.CreateString(agent) : 0;
    const auto dates_offset = builder.CreateVectorOfStrings(dates);
    return heartbeat_schema::CreateAgentDates(builder, agent_offset, dates_offset);
  };
  // A braced list is evaluated from left to right, so the two "x" entries keep this order, and the
  // merged dates must follow it: first 01-01, then 01-03 and 01-04.
  std::vector<flatbuffers::Offset<heartbeat_schema::AgentDates>> agents = {
      element("x", {"2024-01-01"}),
      element("empty", {}),
      element(nullptr, {"2024-01-02"}),
      element("x", {"2024-01-03", "2024-01-04"}),
  };
  const auto vector = builder.CreateVector(agents);
  builder.Finish(heartbeat_schema::CreateHeartbeatRecord(builder, 0, vector));  // no date field
  WriteBytes(FileFor("merge"),
             std::string(reinterpret_cast<const char*>(builder.GetBufferPointer()), builder.GetSize()));

  StoredHeartbeats loaded = SampleRecord();
  ASSERT_TRUE(store.Load(loaded));
  EXPECT_EQ(loaded.last_logged_date, "");
  // Two remain of four elements: the "x" entries merge, "empty" has no dates, and the absent agent
  // becomes "". The size is checked first because operator[] below would insert a missing key.
  EXPECT_EQ(loaded.dates_by_agent.size(), 2u);
  EXPECT_THAT(loaded.dates_by_agent["x"], ElementsAre("2024-01-01", "2024-01-03", "2024-01-04"));
  EXPECT_THAT(loaded.dates_by_agent[""], ElementsAre("2024-01-02"));
}

// `valid` with everything after the root offset moved up by one byte. All inner offsets are relative, so only
// the alignment of the tables, vectors and strings is wrong: the verifier checks it and must reject the buffer.
std::string Misaligned(const std::string& valid) {
  // With a root offset of 16, for example, the result stores 17, then one zero byte, then the old
  // bytes from position 4 on. The table moves from 16 to 17 and every distance behind it stays the
  // same.
  uint32_t root = 0;
  std::memcpy(&root, valid.data(), sizeof(root));  // little-endian, like the file
  ++root;
  // The length is given explicitly, since a small offset contains zero bytes that would end a C
  // string.
  std::string shifted(reinterpret_cast<const char*>(&root), sizeof(root));
  return shifted + '\0' + valid.substr(sizeof(root));
}

TEST_F(HeartbeatFileStoreTest, DamagedFilesReadAsEmpty) {
  HeartbeatFileStore store("damaged", logger_);
  ASSERT_TRUE(store.Save(SampleRecord()));
  const std::string valid = ReadBytes(FileFor("damaged"));
  // A fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string noise(300, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  // Lengths are spelled out where the bytes contain zeros. The cases run from buffers too short
  // for a root offset, through an offset pointing just past the end, to a truncated real file.
  const std::string kCases[] = {
      std::string(1, '\x08'), std::string("\x08\x00", 2), std::string("\x04\x00\x00", 3),
      std::string("\x04\x00\x00\x00", 4), valid.substr(0, valid.size() - 3), noise,
      std::string("\x00\x00\x00\x00\x00\x00\x00\x00", 8),  // root offset 0
      std::string("\xFF\xFF\xFF\xFF\x00\x00\x00\x00", 8),  // negative root offset
      Misaligned(valid),
  };
  for (const std::string& bytes : kCases) {
    WriteBytes(FileFor("damaged"), bytes);
    StoredHeartbeats loaded = SampleRecord();
    // Unusable content is not a failure: Load returns true with an empty record and logs nothing,
    // so a damaged file behaves like a new one.
    EXPECT_TRUE(store.Load(loaded)) << bytes.size();
    EXPECT_EQ(loaded.last_logged_date, "") << bytes.size();
    EXPECT_THAT(loaded.dates_by_agent, IsEmpty()) << bytes.size();
  }
  EXPECT_THAT(messages(), IsEmpty());
}

TEST_F(HeartbeatFileStoreTest, SizeLimitIs512000Bytes) {
  HeartbeatFileStore store("size", logger_);
  // The limit is inclusive. These bytes are no valid record, so they load as empty; one byte more
  // makes Load return false and log a message.
  WriteBytes(FileFor("size"), std::string(512000, 'x'));
  StoredHeartbeats loaded;
  EXPECT_TRUE(store.Load(loaded));
  EXPECT_THAT(messages(), IsEmpty());

  WriteBytes(FileFor("size"), std::string(512001, 'x'));
  EXPECT_FALSE(store.Load(loaded));
  const std::string name = NativeToUtf8(store.path());
  EXPECT_THAT(messages(), ElementsAre("'" + name + "' is too large to read."));
}

TEST_F(HeartbeatFileStoreTest, FailedSaveKeepsThePreviousFile) {
  HeartbeatFileStore store("atomic", logger_);
  const StoredHeartbeats old_record = SampleRecord();
  ASSERT_TRUE(store.Save(old_record));
  StoredHeartbeats new_record;
  new_record.last_logged_date = "2024-04-01";
  new_record.dates_by_agent["other"] = {"2024-04-01"};

  // Each failing step says so once, naming the heartbeat file.
  const std::string name = NativeToUtf8(store.path());
  const std::pair<SaveFault, std::string> faults[] = {
      {kSaveFaultOpen, "Unable to open '" + name + "' for writing."},
      {kSaveFaultWrite, "Unable to write '" + name + "'."},
      {kSaveFaultFlush, "Unable to flush '" + name + "' to the disk."},
      {kSaveFaultReplace, "Unable to replace '" + name + "'."},
  };
  for (const auto& [fault, message] : faults) {
    // Cleared on each round, so that the match below proves this fault alone logged exactly one
    // message.
    capture_.Clear();
    SetSaveFaultForTesting(fault);
    EXPECT_FALSE(store.Save(new_record)) << fault;
    // Reset before any assertion can leave the loop, and before the file is read back.
    SetSaveFaultForTesting(kSaveFaultNone);
    EXPECT_THAT(messages(), ElementsAre(message)) << fault;
    StoredHeartbeats loaded;
    ASSERT_TRUE(store.Load(loaded));
    EXPECT_EQ(loaded.last_logged_date, old_record.last_logged_date) << fault;
    EXPECT_EQ(loaded.dates_by_agent, old_record.dates_by_agent) << fault;
    EXPECT_THAT(StrayFiles(), IsEmpty()) << fault;
  }
  // The same store must still be able to save once the faults are gone.
  ASSERT_TRUE(store.Save(new_record));
  StoredHeartbeats loaded;
  ASSERT_TRUE(store.Load(loaded));
  EXPECT_EQ(loaded.dates_by_agent, new_record.dates_by_agent);
  EXPECT_THAT(StrayFiles(), IsEmpty());
}

TEST_F(HeartbeatFileStoreTest, FolderThatCannotBeCreatedFailsWithMessages) {
  // A plain file where the base folder should be: nothing below it can be created.
  SetLocalAppDataDirOverrideForTesting(nullptr);
  const fs::path blocker = root_ / "not-a-folder";
  WriteBytes(blocker, "x");
  // The override takes a pointer, so the string is a local that lives until the override is set
  // back to base_ in the last line.
  std::u16string blocked = blocker.u16string();
  SetLocalAppDataDirOverrideForTesting(&blocked);

  std::string folder_error;
  // Asks the folder lookup directly for its error text, which is then compared with what the store
  // logs, so the test does not depend on the platform's wording.
  EXPECT_EQ(AppDataDir("halden-heartbeat", true, &folder_error), "");
  ASSERT_FALSE(folder_error.empty());

  HeartbeatFileStore store("app", logger_);
  EXPECT_TRUE(store.path().empty());
  // The folder error goes out unchanged, as the folder lookup words it.
  EXPECT_THAT(messages(), ElementsAre(folder_error, "Unable to open ''."));

  capture_.Clear();
  StoredHeartbeats record;
  EXPECT_FALSE(store.Load(record));
  EXPECT_FALSE(store.Save(SampleRecord()));
  EXPECT_THAT(messages(), ElementsAre("Unable to open '' for reading.", "Unable to open '' for writing."));
  SetLocalAppDataDirOverrideForTesting(&base_);
}

TEST_F(HeartbeatFileStoreTest, IdentifierThatIsNotUtf8HasNoPath) {
  // C3 opens a two-byte UTF-8 sequence, but "(" is not a continuation byte. Unlike with the
  // blocked folder, only the open message is logged, with no folder error before it.
  HeartbeatFileStore store("bad\xC3(", logger_);
  EXPECT_TRUE(store.path().empty());
  EXPECT_THAT(messages(), ElementsAre("Unable to open ''."));
  StoredHeartbeats record;
  EXPECT_FALSE(store.Load(record));
}

}  // namespace
}  // namespace heartbeat
}  // namespace halden
