#include "plugins/secure_storage_windows_plugin.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/windows_headers.h"
#include "plugins/plugin_test_engine.h"
#include "values/test_app_data_dir.h"

namespace quillmere_plugins {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using weft::EncodableMap;
using weft::EncodableValue;

// The set that registration is expected to install; a channel added to the plugin has to be added
// here too.
const std::vector<std::string> kChannels = {
    SECURE_STORAGE_WINDOWS_CHANNEL_READ,     SECURE_STORAGE_WINDOWS_CHANNEL_CONTAINS_KEY,
    SECURE_STORAGE_WINDOWS_CHANNEL_WRITE,    SECURE_STORAGE_WINDOWS_CHANNEL_DELETE,
    SECURE_STORAGE_WINDOWS_CHANNEL_READ_ALL, SECURE_STORAGE_WINDOWS_CHANNEL_DELETE_ALL};

// Binary mode keeps line-end translation away from the encrypted bytes. A file that cannot be
// opened yields an empty string, so callers check for content before they conclude anything from
// it.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test: a temporary local application-data folder that the library uses, and the plugin registered on a
// headless engine.
class SecureStoragePluginTest : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here leaves SetUp before the plugin is registered, and the test body is then
    // skipped.
    ASSERT_TRUE(temp_.ok());
    const std::u16string& folder = temp_.app_data();
    // The cast relies on char16_t and wchar_t both being 16 bits wide on Windows.
    SecureStorageWindowsPluginSetLocalAppDataDirForTesting(reinterpret_cast<const wchar_t*>(folder.c_str()));
    Register();
  }
  void TearDown() override {
    // The engine goes while the test folder is still in force; only then is the override set back
    // to null.
    engine_.reset();
    SecureStorageWindowsPluginSetLocalAppDataDirForTesting(nullptr);
  }

  // Calling this again inside a test acts as a restart: the new engine is built, the old one is
  // then destroyed by the assignment, and stored values can carry over only through the file.
  void Register() {
    engine_ = std::make_unique<HeadlessPluginEngine>();
    SecureStorageWindowsPluginRegisterWithRegistrar(engine_->Registrar(SECURE_STORAGE_WINDOWS_PLUGIN_NAME));
  }

  // Arguments are positional: the key comes first and, for a write, the value second.
  EncodableValue Call(const char* channel, weft::EncodableList args) {
    return engine_->Call(channel, EncodableValue(std::move(args)));
  }
  EncodableValue ReadAll() { return Call(SECURE_STORAGE_WINDOWS_CHANNEL_READ_ALL, {}); }

  // Has to match the path that SecureStore builds from the same two names, or the checks for an
  // absent file would pass for the wrong reason.
  fs::path StorageFile() const {
    return temp_.root() / SECURE_STORAGE_WINDOWS_FOLDER_NAME / SECURE_STORAGE_WINDOWS_FILE_NAME;
  }

  // Declared before the engine so that it is destroyed after it, since members go in reverse
  // order.
  halden::ScopedTestAppDataDir temp_{"secure_storage_plugin"};
  std::unique_ptr<HeadlessPluginEngine> engine_;
};

TEST_F(SecureStoragePluginTest, RegistersItsChannelsThroughTheExportedFunction) {
  ExpectRegistersChannels(&SecureStorageWindowsPluginRegisterWithRegistrar, SECURE_STORAGE_WINDOWS_PLUGIN_NAME,
                          kChannels);
}

TEST_F(SecureStoragePluginTest, ValuesRoundTripAndOutliveThePlugin) {
  // Holds a two-byte and a three-byte UTF-8 sequence, to show that text comes back byte for byte.
  const std::string unicode = "p\xC3\xA4ss \xE2\x9C\x93";
  // With no file yet, reading everything gives an empty map and reading one key gives null;
  // neither is an error.
  EXPECT_EQ(ReadAll(), Success(EncodableMap{}));
  EXPECT_EQ(Call(SECURE_STORAGE_WINDOWS_CHANNEL_READ, {EncodableValue("token")}), Success(EncodableValue()));
  EXPECT_EQ(Call(SECURE_STORAGE_WINDOWS_CHANNEL_WRITE, {EncodableValue("token"), EncodableValue("abc")}),
            Success(EncodableValue()));
  // The second write to the same key replaces "abc", so the later reads must find the new text.
  EXPECT_EQ(Call(SECURE_STORAGE_WINDOWS_CHANNEL_WRITE, {EncodableValue("token"), EncodableValue(unicode)}),
            Success(EncodableValue()));
  // An empty key with an empty value is a real entry, which containsKey and readAll below must
  // tell apart from an absent one.
  EXPECT_EQ(Call(SECURE_STORAGE_WINDOWS_CHANNEL_WRITE, {EncodableValue(""), EncodableValue("")}),
            Success(EncodableValue()));
  // 70,000 bytes is more than a 16-bit length can count (65,535), so this covers the long form of
  // a stored string.
  EXPECT_EQ(Call(SECURE_STORAGE_WINDOWS_CHANNEL_WRITE, {EncodableValue("long"), EncodableValue(std::string(70000, 'x'))}),
            Success(EncodableValue()));

  // A new plugin on a new engine reads what the old one wrote.
  Register();
  EXPECT_EQ(Call(SECURE_STORAGE_WINDOWS_CHANNEL_READ, {EncodableValue("token")}), Success(EncodableValue(unicode)));
  EXPECT_EQ(Call(SECURE_STORAGE_WINDOWS_CHANNEL_CONTAINS_KEY, {EncodableValue("")}), Success(EncodableValue(true)));
  EXPECT_EQ(Call(SECURE_STORAGE_WINDOWS_CHANNEL_CONTAINS_KEY, {EncodableValue("other")}),
            Success(EncodableValue(false)));
  EXPECT_EQ(ReadAll(), Success(EncodableMap{{EncodableValue(""), EncodableValue("")},
                                            {EncodableValue("long"), EncodableValue(std::string(70000, 'x'))},
                                            {EncodableValue("token"), EncodableValue(unicode)}}));

  EXPECT_EQ(Call(SECURE_STORAGE_WINDOWS_CHANNEL_DELETE, {EncodableValue("token")}), Success(EncodableValue()));
  // The key is already gone; deleting it again still succeeds.
  EXPECT_EQ(Call(SECURE_STORAGE_WINDOWS_CHANNEL_DELETE, {EncodableValue("token")}), Success(EncodableValue()));
  EXPECT_EQ(Call(SECURE_STORAGE_WINDOWS_CHANNEL_READ, {EncodableValue("token")}), Success(EncodableValue()));
  EXPECT_EQ(Call(SECURE_STORAGE_WINDOWS_CHANNEL_CONTAINS_KEY, {EncodableValue("long")}), Success(EncodableValue(true)));

  EXPECT_EQ(Call(SECURE_STORAGE_WINDOWS_CHANNEL_DELETE_ALL, {}), Success(EncodableValue()));
  EXPECT_EQ(ReadAll(), Success(EncodableMap{}));
  // An emptied store is the absence of the file, not a file that holds an empty map.
  EXPECT_FALSE(fs::exists(StorageFile()));
}

TEST_F(SecureStoragePluginTest, TheFileHoldsNoValueInTheClear) {
  const std::string secret = "correct-horse-battery-staple";
  ASSERT_EQ(Call(SECURE_STORAGE_WINDOWS_CHANNEL_WRITE, {EncodableValue("password-key"), EncodableValue(secret)}),
            Success(EncodableValue()));
  const std::string bytes = ReadBytes(StorageFile());
  // Without this check the two searches below would pass on a missing or empty file.
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.find(secret), std::string::npos);
  // Key names are encrypted along with the values.
  EXPECT_EQ(bytes.find("password-key"), std::string::npos);
  // Removing the last value removes the file, and nothing else is left in the folder.
  ASSERT_EQ(Call(SECURE_STORAGE_WINDOWS_CHANNEL_DELETE, {EncodableValue("password-key")}), Success(EncodableValue()));
  EXPECT_FALSE(fs::exists(StorageFile()));
  // An empty folder also shows that the ".new" file used while writing did not stay behind.
  EXPECT_TRUE(fs::is_empty(StorageFile().parent_path()));
}

TEST_F(SecureStoragePluginTest, BadArgumentsGetAnErrorReplyAndStoreNothing) {
  struct Case {
    const char* channel;
    EncodableValue request;
    std::string text;
  };
  // The rows cover a list that is too short, a null argument, a wrong type and a request that is
  // not a list. For example, a write with just "k" has an item 0 but no item 1, hence "invalid
  // vector subscript".
  const std::vector<Case> cases = {
      {SECURE_STORAGE_WINDOWS_CHANNEL_READ, weft::EncodableList{}, "invalid vector subscript"},
      {SECURE_STORAGE_WINDOWS_CHANNEL_READ, Args({EncodableValue()}), "key_arg unexpectedly null."},
      {SECURE_STORAGE_WINDOWS_CHANNEL_CONTAINS_KEY, Args({EncodableValue(int32_t{7})}), "bad variant access"},
      {SECURE_STORAGE_WINDOWS_CHANNEL_WRITE, Args({EncodableValue("k")}), "invalid vector subscript"},
      {SECURE_STORAGE_WINDOWS_CHANNEL_WRITE, Args({EncodableValue("k"), EncodableValue()}),
       "value_arg unexpectedly null."},
      {SECURE_STORAGE_WINDOWS_CHANNEL_WRITE, Args({EncodableValue("k"), EncodableValue(int64_t{1})}),
       "bad variant access"},
      {SECURE_STORAGE_WINDOWS_CHANNEL_WRITE, Args({EncodableValue(), EncodableValue("v")}),
       "key_arg unexpectedly null."},
      {SECURE_STORAGE_WINDOWS_CHANNEL_WRITE, EncodableValue("k"), "bad variant access"},
      {SECURE_STORAGE_WINDOWS_CHANNEL_DELETE, EncodableMap{{EncodableValue("k"), EncodableValue("v")}},
       "bad variant access"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine_->Call(c.channel, c.request), RequestError(c.text)) << c.channel << " " << c.text;
  }
  // Bytes that are not a message: the decoder's text.
  const std::vector<Bytes> replies = engine_->SendRaw(SECURE_STORAGE_WINDOWS_CHANNEL_WRITE, Bytes{12, 2, 7});
  // Even undecodable input must be answered exactly once, or the caller would wait forever.
  ASSERT_EQ(replies.size(), 1u);
  EncodableValue reply;
  ASSERT_TRUE(HeadlessPluginEngine::Codec().DecodeMessage(replies[0].data(), replies[0].size(), &reply));
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the rest of the decoder's text open.
  EXPECT_EQ(ErrorCode(reply).rfind("Invalid message", 0), 0u) << ErrorCode(reply);

  // No row may leave a trace, including the writes whose key was good and whose value was not.
  EXPECT_EQ(ReadAll(), Success(EncodableMap{}));
  EXPECT_FALSE(fs::exists(StorageFile()));
}

// A file that cannot be understood is never overwritten by a change, which would lose the values it holds;
// deleteAll is the way out.
TEST_F(SecureStoragePluginTest, AnUnreadableFileRefusesEverythingButDeleteAll) {
  ASSERT_EQ(Call(SECURE_STORAGE_WINDOWS_CHANNEL_WRITE, {EncodableValue("k"), EncodableValue("v")}),
            Success(EncodableValue()));
  const std::string blob = ReadBytes(StorageFile());
  // Guarantees that the half kept below has at least 8 bytes and is a cut blob, not an empty file.
  ASSERT_GT(blob.size(), 16u);
  // Two kinds of damage: text that never was a blob, and the start of a real one.
  for (const std::string& damaged : {std::string("not a protected blob"), blob.substr(0, blob.size() / 2)}) {
    {
      // The inner scope closes the stream, so the bytes are on disk and the file is free before
      // the plugin opens it.
      std::ofstream out(StorageFile(), std::ios::binary | std::ios::trunc);
      out << damaged;
    }
    EXPECT_EQ(ErrorCode(Call(SECURE_STORAGE_WINDOWS_CHANNEL_READ, {EncodableValue("k")})), "storage_unreadable");
    EXPECT_EQ(ErrorCode(Call(SECURE_STORAGE_WINDOWS_CHANNEL_CONTAINS_KEY, {EncodableValue("k")})),
              "storage_unreadable");
    EXPECT_EQ(ErrorCode(ReadAll()), "storage_unreadable");
    // A different key is refused as well, because the file holds all values in one blob and cannot
    // be changed in part.
    EXPECT_EQ(ErrorCode(Call(SECURE_STORAGE_WINDOWS_CHANNEL_WRITE, {EncodableValue("k2"), EncodableValue("v")})),
              "storage_unreadable");
    EXPECT_EQ(ErrorCode(Call(SECURE_STORAGE_WINDOWS_CHANNEL_DELETE, {EncodableValue("k")})), "storage_unreadable");
    // The refused write and delete must leave the damaged bytes exactly as they were.
    EXPECT_EQ(ReadBytes(StorageFile()), damaged);
  }
  // Removal needs no decryption, so it works on the damaged file, and the next write starts from
  // an empty store.
  EXPECT_EQ(Call(SECURE_STORAGE_WINDOWS_CHANNEL_DELETE_ALL, {}), Success(EncodableValue()));
  EXPECT_EQ(Call(SECURE_STORAGE_WINDOWS_CHANNEL_WRITE, {EncodableValue("k"), EncodableValue("fresh")}),
            Success(EncodableValue()));
  EXPECT_EQ(Call(SECURE_STORAGE_WINDOWS_CHANNEL_READ, {EncodableValue("k")}), Success(EncodableValue("fresh")));
}

// The reader accepts 64 MiB: a write that would pass it, whether the values alone do or only once encrypted, is
// refused before anything is replaced, so the store stays readable.
TEST_F(SecureStoragePluginTest, AWritePastTheSizeTheReaderAcceptsIsRefusedAndChangesNothing) {
  ASSERT_EQ(Call(SECURE_STORAGE_WINDOWS_CHANNEL_WRITE, {EncodableValue("k"), EncodableValue("v")}),
            Success(EncodableValue()));
  const std::string before = ReadBytes(StorageFile());
  constexpr size_t kLimit = 64u << 20;
  for (const size_t size : {kLimit, kLimit - 64}) {
    const EncodableValue reply =
        Call(SECURE_STORAGE_WINDOWS_CHANNEL_WRITE, {EncodableValue("big"), EncodableValue(std::string(size, 'x'))});
    ASSERT_EQ(ErrorCode(reply), "storage_write_failed") << size;
    EXPECT_THAT(std::get<std::string>(std::get<weft::EncodableList>(reply)[1]),
                HasSubstr("more than the 67108864 bytes it may hold"));
    EXPECT_EQ(ReadBytes(StorageFile()), before);
  }
  EXPECT_EQ(ReadAll(), Success(EncodableMap{{EncodableValue("k"), EncodableValue("v")}}));
}

// Two processes write distinct keys into the same file at once: every write they were told had succeeded is
// there afterwards.
TEST_F(SecureStoragePluginTest, TwoProcessesWritingAtOnceLoseNoAcknowledgedWrite) {
  constexpr int kWrites = 40;
  const std::wstring tag = std::to_wstring(GetCurrentProcessId());
  const std::wstring ready_name = L"Local\\secure_storage_writer_ready_" + tag;
  const std::wstring start_name = L"Local\\secure_storage_writer_start_" + tag;
  HANDLE ready = CreateSemaphoreW(nullptr, 0, 2, ready_name.c_str());
  HANDLE start = CreateEventW(nullptr, TRUE, FALSE, start_name.c_str());
  ASSERT_NE(ready, nullptr);
  ASSERT_NE(start, nullptr);

  wchar_t own_path[MAX_PATH];
  ASSERT_NE(GetModuleFileNameW(nullptr, own_path, MAX_PATH), 0u);
  const fs::path writer = fs::path(own_path).parent_path() / L"secure_storage_writer.exe";
  const std::wstring folder(temp_.app_data().begin(), temp_.app_data().end());
  std::vector<PROCESS_INFORMATION> writers;
  for (const wchar_t* prefix : {L"a", L"b"}) {
    std::wstring command = L"\"" + writer.wstring() + L"\" \"" + folder + L"\" " + prefix + L" " +
                           std::to_wstring(kWrites) + L" " + ready_name + L" " + start_name;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    ASSERT_NE(CreateProcessW(writer.wstring().c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process),
              0)
        << GetLastError();
    writers.push_back(process);
  }
  for (int i = 0; i < 2; ++i) ASSERT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0);
  SetEvent(start);
  for (const PROCESS_INFORMATION& process : writers) {
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 120000), WAIT_OBJECT_0);
    DWORD exit_code = 99;
    GetExitCodeProcess(process.hProcess, &exit_code);
    EXPECT_EQ(exit_code, 0u) << "a writer was refused a write (its output says why)";
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  CloseHandle(start);
  CloseHandle(ready);

  EncodableMap expected;
  for (const char* prefix : {"a", "b"}) {
    for (int i = 0; i < kWrites; ++i) {
      const std::string key = prefix + std::to_string(i);
      expected.emplace(EncodableValue(key), EncodableValue("value of " + key));
    }
  }
  const EncodableValue all = ReadAll();
  const auto* list = std::get_if<weft::EncodableList>(&all);
  ASSERT_TRUE(list != nullptr && list->size() == 1);
  const EncodableMap& stored = std::get<EncodableMap>((*list)[0]);
  std::vector<std::string> lost;
  for (const auto& entry : expected) {
    const auto found = stored.find(entry.first);
    if (found == stored.end() || found->second != entry.second) lost.push_back(std::get<std::string>(entry.first));
  }
  EXPECT_THAT(lost, testing::IsEmpty()) << lost.size() << " of " << expected.size() << " writes lost";
  EXPECT_EQ(stored.size(), expected.size());
}

}  // namespace
}  // namespace quillmere_plugins
