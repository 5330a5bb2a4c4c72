#include "plugins/url_launcher_windows_plugin.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "plugins/plugin_test_engine.h"

namespace quillmere_plugins {
namespace {

using weft::EncodableValue;

class UrlLauncherPluginTest : public testing::Test {
 protected:
  void SetUp() override { UrlLauncherWindowsRegisterWithRegistrar(engine_.Registrar(URL_LAUNCHER_WINDOWS_PLUGIN_NAME)); }

  EncodableValue CanLaunch(const std::string& url) {
    return engine_.Call(URL_LAUNCHER_WINDOWS_CHANNEL_CAN_LAUNCH_URL, Args({EncodableValue(url)}));
  }

  HeadlessPluginEngine engine_;
};

TEST_F(UrlLauncherPluginTest, RegistersItsChannelsThroughTheExportedFunction) {
  ExpectRegistersChannels(&UrlLauncherWindowsRegisterWithRegistrar, URL_LAUNCHER_WINDOWS_PLUGIN_NAME,
                          {URL_LAUNCHER_WINDOWS_CHANNEL_CAN_LAUNCH_URL, URL_LAUNCHER_WINDOWS_CHANNEL_LAUNCH_URL});
}

// None of these may reach the shell: launching answers false and starts nothing.
TEST_F(UrlLauncherPluginTest, UrlsThatAreNotLaunchableAreRefusedByBothChannels) {
  const std::vector<std::string> urls = {
      "",
      "qmnohandler-5d1c://anything",          // well formed, but no program is registered for the scheme
      "example.com/no-scheme",
      "C:\\Windows\\System32\\notepad.exe",  // a drive letter is not a scheme
      "c:notepad.exe",
      "file:///C:/Windows/System32/notepad.exe",
      "FILE:///C:/Windows/System32/notepad.exe",
      "http://example.com/a b",               // a space would split the handler's command line
      "http://example.com/\"--flag",
      "http://example.com/\ttab",
      "https://example.com/\x7f",
      std::string("http://example.com/\0nul", 23),
      "1http://example.com",
      "ht_tp://example.com",
      ":http",
      "http://example.com/" + std::string(32767, 'a'),
  };
  for (const std::string& url : urls) {
    EXPECT_EQ(CanLaunch(url), Success(EncodableValue(false))) << url.substr(0, 60);
    EXPECT_EQ(engine_.Call(URL_LAUNCHER_WINDOWS_CHANNEL_LAUNCH_URL, Args({EncodableValue(url)})),
              Success(EncodableValue(false)))
        << url.substr(0, 60);
  }
}

// The test's Wine prefix registers a browser for http and https; the scheme is matched without regard to case.
// Nothing is launched here.
TEST_F(UrlLauncherPluginTest, ASchemeWithARegisteredHandlerCanBeLaunched) {
  for (const char* url : {"http://example.com/", "HTTPS://example.com/path?q=%20x#top", "mailto:someone@example.com"}) {
    EXPECT_EQ(CanLaunch(url), Success(EncodableValue(true))) << url;
  }
}

TEST_F(UrlLauncherPluginTest, BadArgumentsGetAnErrorReply) {
  struct Case {
    EncodableValue request;
    std::string text;
  };
  const std::vector<Case> cases = {
      {weft::EncodableList{}, "invalid vector subscript"},
      {Args({EncodableValue()}), "url_arg unexpectedly null."},
      {Args({EncodableValue(true)}), "bad variant access"},
      {EncodableValue("http://example.com/"), "bad variant access"},
      {EncodableValue(), "bad variant access"},
  };
  for (const char* channel : {URL_LAUNCHER_WINDOWS_CHANNEL_CAN_LAUNCH_URL, URL_LAUNCHER_WINDOWS_CHANNEL_LAUNCH_URL}) {
    for (const Case& c : cases) EXPECT_EQ(engine_.Call(channel, c.request), RequestError(c.text)) << channel;
  }
}

}  // namespace
}  // namespace quillmere_plugins
