/*
 * Drives the channel handlers from the outside: a test sends encoded bytes through an in-process
 * messenger, the handler calls a fake, and the captured reply is compared as a decoded value or
 * byte for byte. One fake stands behind both interfaces and logs its calls, so a test can also
 * show that a rejected request never reached the api. The fake answers before it returns, and the
 * helpers depend on that: they collect replies while Send runs.
 */
#include "core_plugin/host_api.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "core_plugin/bridge_codec.h"
#include "engine/in_process_messenger.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace halden_core_windows {
namespace {

using weft::CustomEncodableValue;
using weft::EncodableList;
using weft::EncodableMap;
using weft::EncodableValue;
using Bytes = std::vector<uint8_t>;

// Records every call and answers with what the test put in place.
class FakeApi : public HaldenCoreHostApi, public HaldenAppHostApi {
 public:
  // The call is logged before the fake throws or fails, so it shows in `calls` whatever the
  // outcome. `throw_text` wins over `error`, and the throw leaves `result` uncalled, which lets
  // the handler send the one reply itself.
  void InitializeApp(const std::string& app_name, const CoreHaldenOptions& request,
                     std::function<void(ErrorOr<CoreInitializeResponse>)> result) override {
    calls.push_back("initializeApp " + app_name + " " + request.app_id());
    if (throw_text) throw std::runtime_error(throw_text);
    if (error) return result(*error);
    result(CoreInitializeResponse(app_name, request, EncodableMap{}));
  }
  // Does not look at `error`: it succeeds with a list of one app, wrapped as a custom value.
  void InitializeCore(std::function<void(ErrorOr<EncodableList>)> result) override {
    calls.push_back("initializeCore");
    result(EncodableList{CustomEncodableValue(CoreInitializeResponse("a", CoreHaldenOptions("k", "a", "m", "p"),
                                                                     EncodableMap{}))});
  }
  void OptionsFromResource(std::function<void(ErrorOr<CoreHaldenOptions>)> result) override {
    calls.push_back("optionsFromResource");
    if (error) return result(*error);
    result(CoreHaldenOptions("k", "a", "m", "p"));
  }
  void SetAutomaticDataCollectionEnabled(const std::string& app_name, bool enabled,
                                         std::function<void(std::optional<WeftError>)> result) override {
    calls.push_back("setAutomaticDataCollectionEnabled " + app_name + (enabled ? " true" : " false"));
    result(error);
  }
  void SetAutomaticResourceManagementEnabled(const std::string& app_name, bool enabled,
                                             std::function<void(std::optional<WeftError>)> result) override {
    calls.push_back("setAutomaticResourceManagementEnabled " + app_name + (enabled ? " true" : " false"));
    result(error);
  }
  void Delete(const std::string& app_name, std::function<void(std::optional<WeftError>)> result) override {
    calls.push_back("delete " + app_name);
    result(error);
  }

  std::vector<std::string> calls;
  std::optional<WeftError> error;
  const char* throw_text = nullptr;
};

class HostApiTest : public testing::Test {
 protected:
  // The one fake converts to a pointer to each interface. Each test gets a new fixture, so it
  // starts with the unsuffixed handlers in place and an empty log.
  HostApiTest() {
    HaldenCoreHostApi::Install(&messenger_, &api_);
    HaldenAppHostApi::Install(&messenger_, &api_);
  }

  // Sends raw bytes and returns every reply that came back.
  std::vector<Bytes> SendBytes(const std::string& channel, const Bytes& request) {
    // A list, so that the number of replies can be checked too. The lambda writes to this local,
    // so replies must come before Send returns; it copies the bytes because they are valid only
    // during the call.
    std::vector<Bytes> replies;
    messenger_.Send(channel, request.data(), request.size(),
                    [&](const uint8_t* bytes, size_t size) { replies.emplace_back(bytes, bytes + size); });
    return replies;
  }

  // Sends one request value and returns its one reply, decoded.
  EncodableValue Call(const std::string& channel, const EncodableValue& request) {
    return Reply(SendBytes(channel, Codec().EncodeMessage(request)));
  }

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. Unless there is
  // exactly one reply, the result stays null.
  static EncodableValue Reply(const std::vector<Bytes>& replies) {
    EXPECT_EQ(replies.size(), 1u);
    EncodableValue value;
    if (replies.size() == 1) {
      EXPECT_TRUE(Codec().DecodeMessage(replies[0].data(), replies[0].size(), &value));
    }
    return value;
  }

  static EncodableValue LayerError(const char* text) { return WrapError(std::string(text)); }

  static EncodableValue Options() { return CustomEncodableValue(CoreHaldenOptions("k", "app", "m", "p")); }

  weft::InProcessMessenger messenger_;
  FakeApi api_;
};

TEST_F(HostApiTest, RequestChecksReplyWithTheirTextAndSkipTheApi) {
  const EncodableValue name("name");
  const EncodableValue null;
  // A custom value of the wrong class fails only at the cast to CoreHaldenOptions, hence "Bad
  // any_cast" where a plain string gives "bad variant access".
  const EncodableValue response = CustomEncodableValue(
      CoreInitializeResponse("x", CoreHaldenOptions("k", "a", "m", "p"), EncodableMap{}));
  const EncodableValue map = EncodableMap{{name, name}};
  // Each argument is fetched, then tested for null, then for its type, before the next one is
  // looked at. So [name] passes the first argument and fails on fetching the second, while [null,
  // true] stops at the name though the flag is good. A request that is no list, such as a map or
  // null, fails before that.
  const struct {
    const char* channel;
    EncodableValue request;
    const char* text;
  } cases[] = {
      {kInitializeAppChannel, EncodableList{null, Options()}, "app_name_arg unexpectedly null."},
      {kInitializeAppChannel, EncodableList{name}, "invalid vector subscript"},
      {kInitializeAppChannel, EncodableList{}, "invalid vector subscript"},
      {kInitializeAppChannel, EncodableList{name, null}, "initialize_app_request_arg unexpectedly null."},
      {kInitializeAppChannel, EncodableList{EncodableValue(int32_t{1}), Options()}, "bad variant access"},
      {kInitializeAppChannel, EncodableList{name, name}, "bad variant access"},
      {kInitializeAppChannel, EncodableList{name, response}, "Bad any_cast"},
      {kInitializeAppChannel, map, "bad variant access"},
      {kInitializeAppChannel, null, "bad variant access"},
      {kSetAutomaticDataCollectionEnabledChannel, EncodableList{name, null}, "enabled_arg unexpectedly null."},
      {kSetAutomaticDataCollectionEnabledChannel, EncodableList{name, EncodableValue("true")}, "bad variant access"},
      {kSetAutomaticDataCollectionEnabledChannel, EncodableList{null, EncodableValue(true)},
       "app_name_arg unexpectedly null."},
      {kSetAutomaticDataCollectionEnabledChannel, EncodableList{name}, "invalid vector subscript"},
      {kSetAutomaticDataCollectionEnabledChannel, map, "bad variant access"},
      {kSetAutomaticResourceManagementEnabledChannel, EncodableList{name, null}, "enabled_arg unexpectedly null."},
      {kSetAutomaticResourceManagementEnabledChannel, EncodableList{EncodableValue(true), EncodableValue(true)},
       "bad variant access"},
      {kSetAutomaticResourceManagementEnabledChannel, map, "bad variant access"},
      {kDeleteChannel, EncodableList{null}, "app_name_arg unexpectedly null."},
      {kDeleteChannel, EncodableList{}, "invalid vector subscript"},
      {kDeleteChannel, EncodableList{EncodableValue(true)}, "bad variant access"},
      {kDeleteChannel, map, "bad variant access"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.channel) + ": " + c.text);
    EXPECT_EQ(Call(c.channel, c.request), LayerError(c.text));
  }
  EXPECT_THAT(api_.calls, testing::IsEmpty());
}

TEST_F(HostApiTest, UndecodableRequestsGetAnErrorReplyAndSkipTheApi) {
  // A list of two: the name "n", then at byte 5 a record of type 0x81 whose list holds one empty
  // string instead of 15 values. The error gives the offset of the record's type byte.
  Bytes short_record = {0x0C, 0x02, 0x07, 0x01, 'n', 0x81, 0x0C, 0x01, 0x07, 0x00};
  // Offsets count from the start of the message. In {0x0C, 0x02, 0x07, 0x09, 'n'} the size 9
  // stands at byte 3 with one byte after it. {0x0C, 0x01, 0x01, 0x01} is a complete list [true]
  // ending with byte 2, so byte 3 is left over. In the last case 0xFF at byte 1 announces a
  // four-byte size, 4294967295, with nothing behind it.
  const struct {
    const char* channel;
    Bytes bytes;
    const char* text;
  } cases[] = {
      {kInitializeAppChannel, {}, "Invalid message: the message is empty"},
      {kInitializeAppChannel, {0x05}, "Invalid message: unknown type byte 5 at byte 0"},
      {kInitializeAppChannel, short_record, "Invalid message: CoreHaldenOptions needs 15 values, got 1 at byte 5"},
      {kSetAutomaticDataCollectionEnabledChannel, {0x0C, 0x02, 0x07, 0x09, 'n'},
       "Invalid message: size 9 runs past the end at byte 3"},
      {kSetAutomaticResourceManagementEnabledChannel, {0x0C, 0x01, 0x01, 0x01},
       "Invalid message: 1 byte left over after the value at byte 3"},
      {kDeleteChannel, {0x0C, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "Invalid message: size 4294967295 runs past the end at byte 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Reply(SendBytes(c.channel, c.bytes)), LayerError(c.text));
  }
  EXPECT_THAT(api_.calls, testing::IsEmpty());
}

// The handlers of these two channels do not decode the request: no bytes at all, an encoded null
// and bytes starting with the unknown type 5 give the same success.
TEST_F(HostApiTest, OperationsWithoutArgumentsIgnoreTheirRequest) {
  for (const Bytes& request : {Bytes{}, Bytes{0x00}, Bytes{0x05, 0xFF}}) {
    const EncodableValue core = Reply(SendBytes(kInitializeCoreChannel, request));
    const auto& list = std::get<EncodableList>(core);
    // Stops the test on a wrong size, as the next line indexes the list. The outer list is the
    // reply envelope, the inner one the list of apps.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(std::get<EncodableList>(list[0]).size(), 1u);
    // The fake answers with app id "a" and Options() has "app", yet they compare equal, so this
    // shows the type of the reply and not its fields.
    EXPECT_EQ(Reply(SendBytes(kOptionsFromResourceChannel, request)),
              EncodableValue(EncodableList{Options()}));  // custom values compare by type
  }
  EXPECT_EQ(api_.calls.size(), 6u);
}

TEST_F(HostApiTest, SuccessRepliesAreByteExact) {
  // [null]
  EXPECT_THAT(SendBytes(kDeleteChannel, Codec().EncodeMessage(EncodableList{EncodableValue("a")})),
              testing::ElementsAre(Bytes{0x0C, 0x01, 0x00}));
  // Extra elements are ignored.
  EXPECT_THAT(SendBytes(kSetAutomaticDataCollectionEnabledChannel,
                        Codec().EncodeMessage(EncodableList{EncodableValue("a"), EncodableValue(false),
                                                            EncodableValue("more")})),
              testing::ElementsAre(Bytes{0x0C, 0x01, 0x00}));
  EXPECT_THAT(SendBytes(kSetAutomaticResourceManagementEnabledChannel,
                        Codec().EncodeMessage(EncodableList{EncodableValue("b"), EncodableValue(true)})),
              testing::ElementsAre(Bytes{0x0C, 0x01, 0x00}));
  // [custom 130] describing what the fake echoes back.
  const std::vector<Bytes> replies =
      SendBytes(kInitializeAppChannel, Codec().EncodeMessage(EncodableList{EncodableValue("n"), Options()}));
  // A list of one holding type 0x82 (130), whose own list has four values: the name "n", the
  // options as type 0x81, then a null and an empty map. The options list announces 0x0F, 15
  // values.
  Bytes expected = {0x0C, 0x01, 0x82, 0x0C, 0x04, 0x07, 0x01, 'n', 0x81, 0x0C, 0x0F};
  // A string is 0x07, a size byte and the characters, so "app" gives 0x07, 0x03, 'a', 'p', 'p'.
  // One size byte is enough for sizes below 254.
  for (const char* field : {"k", "app", "m", "p"}) {
    expected.insert(expected.end(), {0x07, static_cast<uint8_t>(std::string(field).size())});
    expected.insert(expected.end(), field, field + std::string(field).size());
  }
  // Four of the 15 option values are set; the other 11 go out as null and are not left out.
  expected.insert(expected.end(), 11, 0x00);
  expected.insert(expected.end(), {0x00, 0x0D, 0x00});
  EXPECT_THAT(replies, testing::ElementsAre(expected));
  // The log shows the flags and names as decoded, and "app" shows that a field of the options came
  // through.
  EXPECT_THAT(api_.calls, testing::ElementsAre("delete a", "setAutomaticDataCollectionEnabled a false",
                                               "setAutomaticResourceManagementEnabled b true",
                                               "initializeApp n app"));
}

// The other tests build the expected layer error with WrapError itself; this pins its bytes.
TEST_F(HostApiTest, LayerErrorReplyIsByteExact) {
  const std::string text = "app_name_arg unexpectedly null.";
  Bytes expected = {0x0C, 0x03, 0x07, static_cast<uint8_t>(text.size())};
  expected.insert(expected.end(), text.begin(), text.end());
  expected.insert(expected.end(), {0x07, 0x05, 'E', 'r', 'r', 'o', 'r', 0x00});
  EXPECT_THAT(SendBytes(kDeleteChannel, Bytes{0x0C, 0x01, 0x00}), testing::ElementsAre(expected));
}

TEST_F(HostApiTest, ApiErrorsAndExceptionsBecomeErrorReplies) {
  // The details are a number, so that the third element differs from the null in the layer's own
  // errors.
  api_.error = WeftError("code", "message", EncodableValue(int32_t{5}));
  const EncodableValue expected =
      EncodableList{EncodableValue("code"), EncodableValue("message"), EncodableValue(int32_t{5})};
  EXPECT_EQ(Call(kInitializeAppChannel, EncodableList{EncodableValue("n"), Options()}), expected);
  EXPECT_EQ(Call(kOptionsFromResourceChannel, EncodableValue()), expected);
  EXPECT_EQ(Call(kDeleteChannel, EncodableList{EncodableValue("n")}), expected);
  EXPECT_EQ(Call(kSetAutomaticDataCollectionEnabledChannel, EncodableList{EncodableValue("n"), EncodableValue(true)}),
            expected);

  api_.error.reset();
  // An exception brings only its text, so the reply takes the layer's form, with "Error" as the
  // code and null details.
  api_.throw_text = "plugin failed";
  EXPECT_EQ(Call(kInitializeAppChannel, EncodableList{EncodableValue("n"), Options()}), LayerError("plugin failed"));
}

TEST_F(HostApiTest, InstallUsesTheSuffixAndNullRemovesTheHandlers) {
  const char* const all[] = {kInitializeAppChannel, kInitializeCoreChannel, kOptionsFromResourceChannel,
                             kSetAutomaticDataCollectionEnabledChannel,
                             kSetAutomaticResourceManagementEnabledChannel, kDeleteChannel};
  // Every test sends through these constants, so only this pins the names the UI code uses.
  const std::string prefix = "dev.weft.bridge.halden_core_platform_interface.";
  // In the order of `all`, since the loop pairs them by index.
  const std::string names[] = {"HaldenCoreHostApi.initializeApp",
                               "HaldenCoreHostApi.initializeCore",
                               "HaldenCoreHostApi.optionsFromResource",
                               "HaldenAppHostApi.setAutomaticDataCollectionEnabled",
                               "HaldenAppHostApi.setAutomaticResourceManagementEnabled",
                               "HaldenAppHostApi.delete"};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(all[i], prefix + names[i]);
  // Adds handlers next to the ones from the constructor: "second" becomes ".second" at the end of
  // the channel name, so two sets can share a messenger.
  HaldenCoreHostApi::Install(&messenger_, &api_, "second");
  HaldenAppHostApi::Install(&messenger_, &api_, "second");
  for (const char* channel : all) {
    EXPECT_TRUE(messenger_.HasHandler(channel)) << channel;
    EXPECT_TRUE(messenger_.HasHandler(std::string(channel) + ".second")) << channel;
  }
  // A null api removes only the names with the suffix given, so each set needs calls with its own
  // suffix.
  HaldenCoreHostApi::Install(&messenger_, nullptr);
  HaldenAppHostApi::Install(&messenger_, nullptr);
  HaldenCoreHostApi::Install(&messenger_, nullptr, "second");
  HaldenAppHostApi::Install(&messenger_, nullptr, "second");
  for (const char* channel : all) {
    EXPECT_FALSE(messenger_.HasHandler(channel)) << channel;
    EXPECT_FALSE(messenger_.HasHandler(std::string(channel) + ".second")) << channel;
  }
}

}  // namespace
}  // namespace halden_core_windows
