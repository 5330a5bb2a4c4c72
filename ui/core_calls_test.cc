#include "ui/core_calls.h"

#include <cstdint>
#include <string>
#include <vector>

#include "core_plugin/bridge_codec.h"
#include "core_plugin/host_api.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace quillmere_ui {
namespace {

using halden_core_windows::Codec;
using halden_core_windows::CoreHaldenOptions;
using halden_core_windows::CoreInitializeResponse;
using halden_core_windows::WeftError;
using halden_core_windows::WrapError;
using weft::CustomEncodableValue;
using weft::EncodableList;
using weft::EncodableMap;
using weft::EncodableValue;
using Bytes = std::vector<uint8_t>;

TEST(CoreCallsTest, MaskShowsAtMostFourCharactersAndNeverHalfTheKey) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"a", "*"},
      {"ab", "a*"},
      {"abcd", "ab**"},
      {"abcdefg", "abc****"},
      {"abcdefgh", "abcd****"},
      {"AIzaSyD-0123456789abcdefghijklmnopqrstu", "AIza********"},  // at most 8 asterisks
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9*****"},  // code points, not bytes
  };
  for (const auto& [key, masked] : cases) EXPECT_EQ(MaskApiKey(key), masked) << key;
}

Bytes Encode(const EncodableValue& value) { return Codec().EncodeMessage(value); }

CoreInitializeResponse Response(const std::string& name, const std::string& key) {
  return CoreInitializeResponse(name, CoreHaldenOptions(key, "1:100:desktop:abc", "100", "proj"), EncodableMap{});
}

TEST(CoreCallsTest, RequestsCarryTheNameAndTheOptionsRecord) {
  CoreHaldenOptions options("KEY", "APP", "", "PROJ");
  options.set_database_url("https://db.example.net");
  EncodableValue decoded;
  const Bytes app = EncodeInitializeAppRequest("name", options);
  ASSERT_TRUE(Codec().DecodeMessage(app.data(), app.size(), &decoded));
  const auto& list = std::get<EncodableList>(decoded);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], EncodableValue("name"));
  const auto* record = std::get<CustomEncodableValue>(list[1]).get_if<CoreHaldenOptions>();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(*record, options);

  const Bytes core = EncodeInitializeCoreRequest();
  ASSERT_TRUE(Codec().DecodeMessage(core.data(), core.size(), &decoded));
  EXPECT_EQ(decoded, EncodableValue(EncodableList{}));
}

// Every kind of reply, through both decoders and the report lines.
TEST(CoreCallsTest, EveryReplyBecomesOneReportLine) {
  const Bytes app_ok = Encode(EncodableList{CustomEncodableValue(Response("a", "AIzaSecretKey"))});
  const Bytes core_ok = Encode(EncodableList{EncodableValue(EncodableList{
      CustomEncodableValue(Response("a", "k1k1k1k1")), CustomEncodableValue(Response("b", "k2"))})});
  const Bytes refused = Encode(WrapError(WeftError("app-not-created", "Cannot create app\n\"a\"")));
  const Bytes layer_error = Encode(WrapError(std::string("bad variant access")));
  const Bytes not_a_list = Encode(EncodableValue("text"));
  const Bytes two_values = Encode(EncodableList{EncodableValue(1), EncodableValue(2)});
  const Bytes no_record = Encode(EncodableList{EncodableValue(42)});
  const Bytes core_bad_element = Encode(EncodableList{EncodableValue(EncodableList{EncodableValue("a")})});
  const Bytes garbage = {0xFF};

  struct Case {
    const Bytes* bytes;
    size_t size;  // SIZE_MAX: the engine gave up
    const char* app_line;
    const char* core_line;
  };
  const Case cases[] = {
      {&app_ok, app_ok.size(), "initializeApp n: ok app_id=1:100:desktop:abc project_id=proj api_key=AIza********",
       "initializeCore: error bad-reply: the reply holds no list of apps"},
      {&core_ok, core_ok.size(), "initializeApp n: error bad-reply: the reply holds no app description",
       "initializeCore: ok apps=2"},
      {&refused, refused.size(), "initializeApp n: error app-not-created: Cannot create app \"a\"",
       "initializeCore: error app-not-created: Cannot create app \"a\""},
      {&layer_error, layer_error.size(), "initializeApp n: error bad variant access: Error",
       "initializeCore: error bad variant access: Error"},
      {&not_a_list, not_a_list.size(), "initializeApp n: error bad-reply: the reply is not a list",
       "initializeCore: error bad-reply: the reply is not a list"},
      {&two_values, two_values.size(), "initializeApp n: error bad-reply: the reply has 2 values",
       "initializeCore: error bad-reply: the reply has 2 values"},
      {&no_record, no_record.size(), "initializeApp n: error bad-reply: the reply holds no app description",
       "initializeCore: error bad-reply: the reply holds no list of apps"},
      {&core_bad_element, core_bad_element.size(),
       "initializeApp n: error bad-reply: the reply holds no app description",
       "initializeCore: error bad-reply: an element of the app list is no app description"},
      {&garbage, garbage.size(), nullptr, nullptr},  // the codec's own text, checked below
      {&garbage, 0, "initializeApp n: error no-handler: nothing answers on this channel",
       "initializeCore: error no-handler: nothing answers on this channel"},
      {&garbage, SIZE_MAX, "initializeApp n: error no-reply: the engine shut down before the call was answered",
       "initializeCore: error no-reply: the engine shut down before the call was answered"},
  };
  for (const Case& c : cases) {
    const uint8_t* data = c.size == 0 ? nullptr : c.bytes->data();
    const std::string app_line = FormatInitializeAppReport("n", DecodeInitializeAppReply(data, c.size));
    const std::string core_line = FormatInitializeCoreReport(DecodeInitializeCoreReply(data, c.size));
    if (c.app_line == nullptr) {
      EXPECT_THAT(app_line, testing::StartsWith("initializeApp n: error bad-reply: Invalid message"));
      EXPECT_THAT(core_line, testing::StartsWith("initializeCore: error bad-reply: Invalid message"));
      continue;
    }
    EXPECT_EQ(app_line, c.app_line);
    EXPECT_EQ(core_line, c.core_line);
  }

  const CallOutcome listed = DecodeInitializeCoreReply(core_ok.data(), core_ok.size());
  ASSERT_EQ(listed.apps.size(), 2u);
  EXPECT_EQ(listed.apps[0].name, "a");
  EXPECT_EQ(listed.apps[0].app_id, "1:100:desktop:abc");
  EXPECT_EQ(listed.apps[0].project_id, "proj");
  EXPECT_EQ(listed.apps[0].masked_api_key, "k1k1****");
  EXPECT_EQ(listed.apps[1].masked_api_key, "k*");
}

TEST(CoreCallsTest, ReportsStayOnOneLine) {
  CallOutcome outcome;
  outcome.ok = true;
  AppRow row;
  row.name = "x";
  row.app_id = "id\r\nmore";
  row.project_id = "p\tq";
  row.masked_api_key = "ab**";
  outcome.apps.push_back(row);
  EXPECT_EQ(FormatInitializeAppReport("two\nlines\x7F", outcome),
            "initializeApp two lines : ok app_id=id  more project_id=p q api_key=ab**");
}

TEST(CoreCallsTest, AppDetailsCarryTheOptionsAndConstantsAndTellWhichRequestedOptionsWereNotApplied) {
  CoreHaldenOptions stored("AIzaStoredKey", "1:1:desktop:stored", "100", "proj");
  stored.set_storage_bucket("bucket.example.net");
  const EncodableMap constants = {
      {EncodableValue("analytics"), EncodableValue(EncodableMap{{EncodableValue("enabled"), EncodableValue(true)},
                                                                {EncodableValue("n"), EncodableValue(3)}})},
      {EncodableValue("empty"), EncodableValue(EncodableMap{})}};
  const Bytes reply = Encode(EncodableList{CustomEncodableValue(CoreInitializeResponse("a", stored, constants))});

  CoreHaldenOptions same("AIzaStoredKey", "", "", "proj");  // empty options are not compared
  CoreHaldenOptions other("AIzaOtherKey", "1:1:desktop:other", "", "proj");
  other.set_database_url("https://db.example.net");
  const CallOutcome kept = DecodeInitializeAppReply(reply.data(), reply.size(), &other);
  ASSERT_TRUE(kept.ok);
  EXPECT_THAT(kept.options_not_applied, testing::ElementsAre("app ID", "API key", "database URL"));
  EXPECT_THAT(DecodeInitializeAppReply(reply.data(), reply.size(), &same).options_not_applied, testing::IsEmpty());

  const AppRow& row = kept.apps.front();
  EXPECT_EQ(row.masked_api_key, "AIza********");
  EXPECT_EQ(row.messaging_sender_id, "100");
  EXPECT_EQ(row.storage_bucket, "bucket.example.net");
  EXPECT_EQ(row.database_url, "");
  ASSERT_EQ(row.plugin_constants.size(), 2u);
  EXPECT_EQ(row.plugin_constants[0], std::make_pair(std::string("analytics"), std::string("{enabled: true, n: 3}")));
  EXPECT_EQ(row.plugin_constants[1], std::make_pair(std::string("empty"), std::string("{}")));
}

}  // namespace
}  // namespace quillmere_ui
