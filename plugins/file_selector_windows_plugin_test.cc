/*
 * Sends requests to the file selector's two channels on an engine without a view and checks the
 * replies, so no dialog appears. The missing view also serves as a probe: the plugin looks for it
 * only after reading the arguments, so "no_view" shows that a request was accepted, while a
 * malformed one gets its argument error instead. What happens once a dialog is shown is outside
 * these tests.
 */
#include "plugins/file_selector_windows_plugin.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "plugins/plugin_test_engine.h"

namespace quillmere_plugins {
namespace {

using weft::EncodableList;
using weft::EncodableValue;

constexpr char kOpen[] = FILE_SELECTOR_WINDOWS_CHANNEL_SHOW_OPEN_DIALOG;
constexpr char kSave[] = FILE_SELECTOR_WINDOWS_CHANNEL_SHOW_SAVE_DIALOG;

// Builds one [label, extensions] pair. Groups broken in their shape, not in an extension, are
// mostly written out by hand below.
EncodableValue Group(const char* label, EncodableList extensions) {
  return EncodableList{EncodableValue(label), EncodableValue(std::move(extensions))};
}

class FileSelectorPluginTest : public testing::Test {
 protected:
  // Registers through the exported function, as a host would; googletest makes a new fixture, and
  // so a new engine, for each test.
  void SetUp() override {
    FileSelectorWindowsRegisterWithRegistrar(engine_.Registrar(FILE_SELECTOR_WINDOWS_PLUGIN_NAME));
  }

  HeadlessPluginEngine engine_;
};

TEST_F(FileSelectorPluginTest, RegistersItsChannelsThroughTheExportedFunction) {
  ExpectRegistersChannels(&FileSelectorWindowsRegisterWithRegistrar, FILE_SELECTOR_WINDOWS_PLUGIN_NAME,
                          {kOpen, kSave});
}

// A headless engine has no view to own a dialog: well-formed requests are refused without showing one.
TEST_F(FileSelectorPluginTest, WellFormedRequestsOnAHeadlessEngineAreRefusedWithoutADialog) {
  const EncodableValue groups = EncodableList{Group("Text", {EncodableValue("txt"), EncodableValue("md")}),
                                              Group("Everything", {EncodableValue("*")})};
  // Each channel gets one request with every optional argument null and one with all of them
  // filled in, so both the default and the conversion paths run.
  const std::vector<std::pair<const char*, EncodableValue>> requests = {
      {kOpen, Args({EncodableValue(), EncodableValue(), EncodableValue(), EncodableValue(false)})},
      {kOpen, Args({EncodableValue("Open notes"), EncodableValue("C:\\"), groups, EncodableValue(true)})},
      {kSave, Args({EncodableValue(), EncodableValue(), EncodableValue(), EncodableValue()})},
      {kSave, Args({EncodableValue("Save notes"), EncodableValue("C:\\"), groups, EncodableValue("notes.txt")})},
  };
  for (const auto& request : requests) {
    EXPECT_EQ(ErrorCode(engine_.Call(request.first, request.second)), "no_view") << request.first;
  }
}

// Compares whole replies, so the text must match exactly and not just the kind of failure.
TEST_F(FileSelectorPluginTest, BadArgumentsGetAnErrorReply) {
  const EncodableValue null;
  struct Case {
    const char* channel;
    EncodableValue request;
    std::string text;
  };
  // A missing argument and a null one differ: three values fail on index 3 as a bad subscript,
  // while a fourth that is null is named in the error. A request that isn't a list fails before
  // any index is looked at.
  std::vector<Case> cases = {
      {kOpen, EncodableList{}, "invalid vector subscript"},
      {kOpen, Args({null, null, null}), "invalid vector subscript"},
      {kOpen, Args({null, null, null, null}), "allowMultiple_arg unexpectedly null."},
      {kOpen, Args({EncodableValue(1), null, null, EncodableValue(false)}), "bad variant access"},
      {kOpen, Args({null, EncodableValue(false), null, EncodableValue(false)}), "bad variant access"},
      {kOpen, Args({null, null, EncodableValue("txt"), EncodableValue(false)}), "bad variant access"},
      {kOpen, Args({null, null, null, EncodableValue("yes")}), "bad variant access"},
      {kSave, Args({null, null, null}), "invalid vector subscript"},
      {kSave, Args({null, null, null, EncodableValue(5)}), "bad variant access"},
      {kSave, EncodableValue("notes.txt"), "bad variant access"},
  };
  // Malformed file type groups, on both channels.
  const std::vector<EncodableValue> bad_groups = {
      EncodableList{EncodableValue("Text")},
      EncodableList{EncodableList{EncodableValue("Text")}},
      EncodableList{Group("Text", {})},
      EncodableList{EncodableList{EncodableValue(3), EncodableList{EncodableValue("txt")}}},
      EncodableList{EncodableList{EncodableValue("Text"), EncodableValue("txt")}},
      EncodableList{Group("Text", {EncodableValue(1)})},
      EncodableList{Group("Text", {EncodableValue("")})},
      EncodableList{Group("Text", {EncodableValue("*.txt")})},
      EncodableList{Group("Text", {EncodableValue(".txt")})},
      EncodableList{Group("Text", {EncodableValue("t?t")})},
      EncodableList{Group("Text", {EncodableValue("txt;*.exe")})},
      EncodableList{Group("Text", {EncodableValue("..\\x")})},
      EncodableList{Group("Ok", {EncodableValue("txt")}), Group("Text", {EncodableValue("a|b")})},
  };
  // The fourth argument is valid for its channel, false for open and null for save, leaving the
  // groups as the only fault. In the last entry a good group comes first, which shows that
  // checking goes on past it.
  for (const EncodableValue& groups : bad_groups) {
    cases.push_back({kOpen, Args({null, null, groups, EncodableValue(false)}), "typeGroups_arg malformed."});
    cases.push_back({kSave, Args({null, null, groups, null}), "typeGroups_arg malformed."});
  }
  // The index in the failure message leads back to the input. Ten cases come before the groups,
  // then each group adds an open and a save case: case 17 is group (17 - 10) / 2 = 3, counted from
  // zero, on the save channel.
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(engine_.Call(cases[i].channel, cases[i].request), RequestError(cases[i].text))
        << "case " << i << " on " << cases[i].channel;
  }
}

}  // namespace
}  // namespace quillmere_plugins
