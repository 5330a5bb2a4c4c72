/*
 * Pins the exact bytes and error texts of the record codec by comparing messages built by hand
 * with what Codec() writes and reads. The byte builders do not go through the codec, so a mistake
 * shared by its writer and its reader cannot hide behind a round trip. Encode, Decode and
 * DecodeError wrap the codec calls, and the last two carry their own expectation about success.
 * The tests change no shared state, so they can run in any order.
 */
#include "core_plugin/bridge_codec.h"

#include <string>
#include <vector>

#include "core_plugin/core_messages.h"
#include "gtest/gtest.h"

namespace halden_core_windows {
namespace {

using weft::CustomEncodableValue;
using weft::EncodableList;
using weft::EncodableMap;
using weft::EncodableValue;
using Bytes = std::vector<uint8_t>;

// 07 01 c: a one-letter string.
void AddString(Bytes* bytes, const std::string& text) {
  bytes->push_back(0x07);
  // The length takes a single byte here, so this helper suits only short texts; a length of 256
  // would be cut to 0.
  bytes->push_back(static_cast<uint8_t>(text.size()));
  bytes->insert(bytes->end(), text.begin(), text.end());
}

// Expected values by field index: the first four are the required fields, the rest the optional
// ones. FullOptions must set the same values, because the tests compare the two field by field.
const char* const kAllFields[15] = {"k", "a", "m", "p", "e4", "d", "s", "e7", "t", "e9",
                                    "e10", "e11", "e12", "e13", "e14"};

CoreHaldenOptions FullOptions() {
  CoreHaldenOptions options("k", "a", "m", "p");
  options.set_extra_text_4("e4");
  options.set_database_url("d");
  options.set_storage_bucket("s");
  options.set_extra_text_7("e7");
  options.set_tracking_id("t");
  options.set_extra_text_9("e9");
  options.set_extra_text_10("e10");
  options.set_extra_text_11("e11");
  options.set_extra_text_12("e12");
  options.set_extra_text_13("e13");
  options.set_extra_text_14("e14");
  return options;
}

// 0x81 is type 129, 0x0C opens a list and 0x0F is its count of 15; the fields then follow in index
// order.
Bytes FullOptionsBytes() {
  Bytes bytes = {0x81, 0x0C, 0x0F};
  for (const char* field : kAllFields) AddString(&bytes, field);
  return bytes;
}

// Absent optional fields still take their place in the list: 4 strings and 11 null bytes make up
// the 15 announced in the header.
Bytes RequiredOnlyBytes() {
  Bytes bytes = {0x81, 0x0C, 0x0F};
  for (int i = 0; i < 4; ++i) AddString(&bytes, kAllFields[i]);
  bytes.insert(bytes.end(), 11, 0x00);
  return bytes;
}

Bytes Encode(const EncodableValue& value) { return Codec().EncodeMessage(value); }

// A failed decode is recorded with the codec's own message but does not stop the test, so callers
// still get a value to look at.
EncodableValue Decode(const Bytes& bytes) {
  EncodableValue value;
  std::string error;
  EXPECT_TRUE(Codec().DecodeMessage(bytes.data(), bytes.size(), &value, &error)) << error;
  return value;
}

// The reverse of Decode: success is the test failure here, and the error text is returned for
// comparison.
std::string DecodeError(const Bytes& bytes) {
  EncodableValue value;
  std::string error;
  EXPECT_FALSE(Codec().DecodeMessage(bytes.data(), bytes.size(), &value, &error));
  return error;
}

// The result can refer into `value`, which is often a temporary from Decode, so callers copy the
// record or finish comparing within the same statement. A value of another kind fails the test and
// yields the static empty record, which avoids dereferencing null.
const CoreHaldenOptions& AsOptions(const EncodableValue& value) {
  static const CoreHaldenOptions empty("", "", "", "");
  const auto* custom = std::get_if<CustomEncodableValue>(&value);
  const CoreHaldenOptions* options = custom ? custom->get_if<CoreHaldenOptions>() : nullptr;
  EXPECT_NE(options, nullptr);
  return options ? *options : empty;
}

TEST(BridgeCodecTest, OptionsWithAllFieldsRoundTripByteExact) {
  const CoreHaldenOptions options = FullOptions();
  EXPECT_EQ(Encode(CustomEncodableValue(options)), FullOptionsBytes());
  const CoreHaldenOptions decoded = AsOptions(Decode(FullOptionsBytes()));
  EXPECT_EQ(decoded, options);
  // Checks position as well as content: operator== alone would not show that Field(i) maps to the
  // i-th wire element.
  for (size_t i = 0; i < 15; ++i) {
    ASSERT_NE(decoded.Field(i), nullptr);
    EXPECT_EQ(*decoded.Field(i), kAllFields[i]);
  }
}

TEST(BridgeCodecTest, OptionsWithRequiredFieldsOnlyCarryElevenNulls) {
  // Starts from a full record, so each null setter has a value to remove; starting from absent
  // fields would prove nothing.
  CoreHaldenOptions options = FullOptions();
  using Setter = void (CoreHaldenOptions::*)(const std::string*);
  // The optional setters are overloaded for a pointer and for a string; the Setter type picks the
  // pointer form, which is the one that accepts null.
  const Setter setters[] = {&CoreHaldenOptions::set_extra_text_4, &CoreHaldenOptions::set_database_url,
                      &CoreHaldenOptions::set_storage_bucket, &CoreHaldenOptions::set_extra_text_7,
                      &CoreHaldenOptions::set_tracking_id, &CoreHaldenOptions::set_extra_text_9,
                      &CoreHaldenOptions::set_extra_text_10, &CoreHaldenOptions::set_extra_text_11,
                      &CoreHaldenOptions::set_extra_text_12, &CoreHaldenOptions::set_extra_text_13,
                      &CoreHaldenOptions::set_extra_text_14};
  for (Setter setter : setters) (options.*setter)(nullptr);
  // A field that was set and then cleared must equal one that was never set.
  EXPECT_EQ(options, CoreHaldenOptions("k", "a", "m", "p"));
  EXPECT_EQ(Encode(CustomEncodableValue(options)), RequiredOnlyBytes());
  const CoreHaldenOptions decoded = AsOptions(Decode(RequiredOnlyBytes()));
  EXPECT_EQ(decoded, options);
  // A null on the wire comes back as absent, not as an empty string.
  EXPECT_EQ(decoded.database_url(), nullptr);
  EXPECT_EQ(decoded.app_id(), "a");
}

TEST(BridgeCodecTest, ResponseIsWrittenWithItsOptionsAsCustom129) {
  EncodableMap constants{{EncodableValue("x"), EncodableValue(EncodableMap{{EncodableValue("c"), EncodableValue(int32_t{1})}})}};
  const bool enabled = true;
  CoreInitializeResponse response("n", CoreHaldenOptions("k", "a", "m", "p"), &enabled, constants);
  // 0x82 is type 130, followed by a list of 4 values.
  Bytes expected = {0x82, 0x0C, 0x04};
  AddString(&expected, "n");
  const Bytes options = RequiredOnlyBytes();
  // The options go in complete with their own 0x81 type byte, not as a bare list.
  expected.insert(expected.end(), options.begin(), options.end());
  expected.push_back(0x01);
  // A map of one entry, "x", whose value is again a map of one entry, "c", holding the int32 1 as
  // 0x03 and four little-endian bytes.
  expected.insert(expected.end(), {0x0D, 0x01, 0x07, 0x01, 'x', 0x0D, 0x01, 0x07, 0x01, 'c', 0x03, 1, 0, 0, 0});
  EXPECT_EQ(Encode(CustomEncodableValue(response)), expected);
  // The generic list form gives the same bytes inside a 130.
  Bytes via_list = Encode(response.ToEncodableList());
  // The list encoding already starts with 0x0C 0x04, so only the record's type byte has to be put
  // in front.
  via_list.insert(via_list.begin(), 0x82);
  EXPECT_EQ(via_list, expected);

  const EncodableValue decoded = Decode(expected);
  const auto* back = std::get<CustomEncodableValue>(decoded).get_if<CoreInitializeResponse>();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->name(), "n");
  EXPECT_EQ(back->options(), response.options());
  ASSERT_NE(back->is_automatic_data_collection_enabled(), nullptr);
  EXPECT_TRUE(*back->is_automatic_data_collection_enabled());
  EXPECT_EQ(back->plugin_constants(), constants);

  // Copies own their options.
  CoreInitializeResponse copy = *back;
  // Only the copy is changed; if the two shared their options, the check on `back` would see the
  // full set.
  copy.set_options(FullOptions());
  EXPECT_EQ(back->options(), response.options());
}

// Named constants with static storage, so that the case table below can hold pointers to them and
// use null for an absent flag.
constexpr bool kTrue = true;
constexpr bool kFalse = false;

TEST(BridgeCodecTest, ResponseFlagDecodesAsNullTrueOrFalse) {
  // The flag byte is read on its own, without a generic value, so each of its three forms is checked here.
  const struct {
    uint8_t byte;
    const bool* expected;
  } cases[] = {{0x00, nullptr}, {0x01, &kTrue}, {0x02, &kFalse}};
  for (const auto& c : cases) {
    // Cast to int because a uint8_t would be printed as a character.
    SCOPED_TRACE(static_cast<int>(c.byte));
    Bytes bytes = {0x82, 0x0C, 0x04};
    AddString(&bytes, "n");
    const Bytes options = RequiredOnlyBytes();
    bytes.insert(bytes.end(), options.begin(), options.end());
    // An empty map follows the flag, so a reader that took too many or too few bytes for the flag
    // would misread the map.
    bytes.insert(bytes.end(), {c.byte, 0x0D, 0x00});
    const EncodableValue decoded = Decode(bytes);
    const auto* custom = std::get_if<CustomEncodableValue>(&decoded);
    ASSERT_NE(custom, nullptr);
    const auto* back = custom->get_if<CoreInitializeResponse>();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->name(), "n");
    // Absent and false must stay apart: 0x00 gives a null pointer, 0x02 a pointer to false.
    if (c.expected == nullptr) {
      EXPECT_EQ(back->is_automatic_data_collection_enabled(), nullptr);
    } else {
      ASSERT_NE(back->is_automatic_data_collection_enabled(), nullptr);
      EXPECT_EQ(*back->is_automatic_data_collection_enabled(), *c.expected);
    }
  }
}

TEST(BridgeCodecTest, LongerRecordListsAreReadFromTheirLeadingElements) {
  Bytes options = FullOptionsBytes();
  // Byte 2 is the list count; raising it from 15 to 16 makes the string added next a genuine
  // element of the list.
  options[2] = 16;
  AddString(&options, "extra");
  EXPECT_EQ(AsOptions(Decode(options)), FullOptions());

  Bytes response = {0x82, 0x0C, 0x05};
  AddString(&response, "n");
  const Bytes required = RequiredOnlyBytes();
  response.insert(response.end(), required.begin(), required.end());
  // Null flag, empty map, then a fifth element, true. The flag must still decode as absent, which
  // shows that the surplus value does not end up in a field.
  response.insert(response.end(), {0x00, 0x0D, 0x00, 0x01});
  const EncodableValue decoded = Decode(response);
  const auto* back = std::get<CustomEncodableValue>(decoded).get_if<CoreInitializeResponse>();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->is_automatic_data_collection_enabled(), nullptr);
}

TEST(BridgeCodecTest, RecordsThatDoNotBuildAreDecodingErrors) {
  // Swaps one element for the given raw bytes and keeps the other fourteen valid, so the error can
  // come only from that field.
  auto options_with = [](size_t index, const Bytes& element) {
    Bytes bytes = {0x81, 0x0C, 0x0F};
    for (size_t i = 0; i < 15; ++i) {
      if (i == index) {
        bytes.insert(bytes.end(), element.begin(), element.end());
      } else {
        AddString(&bytes, kAllFields[i]);
      }
    }
    return bytes;
  };
  // The outer list takes bytes 0 and 1, which puts the 0x82 at byte 2. The field errors below name
  // byte 2 whichever field is wrong, since they report where the record starts.
  auto response_with = [](const Bytes& name, const Bytes& options, const Bytes& enabled, const Bytes& map) {
    Bytes bytes = {0x0C, 0x01, 0x82, 0x0C, 0x04};  // inside a list, so offsets are not 0
    for (const Bytes* part : {&name, &options, &enabled, &map}) bytes.insert(bytes.end(), part->begin(), part->end());
    return bytes;
  };
  const Bytes name = {0x07, 0x01, 'n'};
  const Bytes map = {0x0D, 0x00};
  // A complete, valid response used in place of the options: it decodes to a custom value, but of
  // the wrong record type, so checking for a custom value alone would let it through.
  Bytes nested_response = {0x82, 0x0C, 0x04, 0x07, 0x00};
  const Bytes required = RequiredOnlyBytes();
  nested_response.insert(nested_response.end(), required.begin(), required.end());
  nested_response.insert(nested_response.end(), {0x00, 0x0D, 0x00});
  // The count of 3 matches the strings that follow, so the list itself is well formed and only the
  // record's length check can reject it.
  Bytes short_list = {0x81, 0x0C, 0x03};
  for (int i = 0; i < 3; ++i) AddString(&short_list, kAllFields[i]);

  // Texts are compared in full, offsets included. A message that stops after 0x81 reports byte 1,
  // where the next value should begin, while a wrong field reports the record's type byte. 0x83 is
  // 131, one past the two custom types.
  const struct {
    Bytes bytes;
    const char* error;
  } cases[] = {
      {short_list, "Invalid message: CoreHaldenOptions needs 15 values, got 3 at byte 0"},
      {{0x81, 0x07, 0x01, 'k'}, "Invalid message: CoreHaldenOptions must be a list at byte 0"},
      {{0x81}, "Invalid message: the message ends inside a value at byte 1"},
      {options_with(1, {0x03, 1, 0, 0, 0}), "Invalid message: CoreHaldenOptions field 1 (app_id) must be a string at byte 0"},
      {options_with(3, {0x00}), "Invalid message: CoreHaldenOptions field 3 (project_id) must be a string at byte 0"},
      {options_with(5, {0x01}),
       "Invalid message: CoreHaldenOptions field 5 (database_url) must be a string or null at byte 0"},
      {response_with(name, RequiredOnlyBytes(), {0x00}, {0x0C, 0x00}),
       "Invalid message: CoreInitializeResponse field 3 (plugin_constants) must be a map at byte 2"},
      {response_with(name, {0x07, 0x01, 'o'}, {0x00}, map),
       "Invalid message: CoreInitializeResponse field 1 (options) must be a CoreHaldenOptions at byte 2"},
      {response_with(name, nested_response, {0x00}, map),
       "Invalid message: CoreInitializeResponse field 1 (options) must be a CoreHaldenOptions at byte 2"},
      {response_with({0x03, 1, 0, 0, 0}, RequiredOnlyBytes(), {0x00}, map),
       "Invalid message: CoreInitializeResponse field 0 (name) must be a string at byte 2"},
      {response_with(name, RequiredOnlyBytes(), {0x07, 0x01, 't'}, map),
       "Invalid message: CoreInitializeResponse field 2 (is_automatic_data_collection_enabled) must be a bool or "
       "null at byte 2"},
      {{0x82, 0x0C, 0x01, 0x00}, "Invalid message: CoreInitializeResponse needs 4 values, got 1 at byte 0"},
      {{0x83, 0x00}, "Invalid message: unknown type byte 131 at byte 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(DecodeError(c.bytes), c.error);
  }
}

TEST(BridgeCodecTest, OtherCustomValuesGoToTheStandardSerializer) {
  // Keeps anything printed to stderr for the unsupported value out of the test output.
  testing::internal::CaptureStderr();
  // A custom value that is neither record is written as a single null byte.
  EXPECT_EQ(Encode(CustomEncodableValue(std::string("not a record"))), Bytes{0x00});
  testing::internal::GetCapturedStderr();
  // Repeated calls must return the same codec object, not an equal one.
  EXPECT_EQ(&Codec(), &Codec());
  EXPECT_EQ(Encode(EncodableValue(int32_t{7})), (Bytes{0x03, 7, 0, 0, 0}));
}

}  // namespace
}  // namespace halden_core_windows
