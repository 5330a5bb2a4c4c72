/*
 * Checks that the options type keeps its nine fields apart and that FillRequiredFromDefaults
 * completes only the app ID, API key and project ID. Fields flattens an object into a vector, so
 * one matcher covers every field by position. The fill tests prepare a configuration file, or
 * none, and then check the return value, the resulting fields and the captured log.
 */
#include "app/app_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/config_test_support.h"

namespace halden {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The setters in the first test follow this same order, and each ElementsAre list below depends on
// it: API key second, app ID third, project ID last.
std::vector<std::string> Fields(const AppOptions& o) {
  return {o.package_name(), o.api_key(),     o.app_id(),  o.client_id(),         o.database_url(),
          o.tracking_id(),  o.messaging_sender_id(), o.storage_bucket(), o.project_id()};
}

TEST(AppOptionsTest, EachFieldIsItsOwnAndCopiesCarryAllNine) {
  AppOptions options;
  EXPECT_THAT(Fields(options), ElementsAre("", "", "", "", "", "", "", "", ""));
  // A different value per field makes a crossed setter or a member lost in copying show up at its
  // own position.
  options.set_package_name("1");
  options.set_api_key("2");
  options.set_app_id("3");
  options.set_client_id("4");
  options.set_database_url("5");
  options.set_tracking_id(std::string("6"));
  options.set_messaging_sender_id("7");
  options.set_storage_bucket("8");
  options.set_project_id("9");
  EXPECT_THAT(Fields(options), ElementsAre("1", "2", "3", "4", "5", "6", "7", "8", "9"));
  AppOptions copy(options);
  AppOptions assigned;
  // Assigning to an object that already exists is a separate path from the copy constructor above,
  // so both are checked.
  assigned = options;
  options.set_project_id(nullptr);  // null clears, and the copies are independent
  EXPECT_EQ(options.project_id(), "");
  EXPECT_THAT(Fields(copy), ElementsAre("1", "2", "3", "4", "5", "6", "7", "8", "9"));
  EXPECT_EQ(Fields(assigned), Fields(copy));
}

class FillRequiredTest : public config_test::ConfigFolderTest {};

TEST_F(FillRequiredTest, CompleteOptionsReadNoFileAndLogNothing) {
  // A malformed file would log a parse error if anything read it.
  config_test::WriteFile("halden-services-desktop.json", "{ not json");
  AppOptions options;
  options.set_app_id("a");
  options.set_api_key("k");
  options.set_project_id("p");
  EXPECT_TRUE(options.FillRequiredFromDefaults());
  EXPECT_THAT(Fields(options), ElementsAre("", "k", "a", "", "", "", "", "", "p"));
  EXPECT_THAT(log_, IsEmpty());
}

TEST_F(FillRequiredTest, OnlyTheMissingRequiredFieldIsTakenFromTheFile) {
  config_test::WriteFile("halden-services-desktop.json", config_test::ReadFixture("halden-services-full.json"));
  AppOptions options;
  // The API key is the one required field left out. The tracking ID is not required; setting it
  // shows that a value from the file does not replace the caller's.
  options.set_app_id("caller-app");
  options.set_project_id("caller-project");
  options.set_tracking_id("caller-tracking");
  EXPECT_TRUE(options.FillRequiredFromDefaults());
  // The file's own app ID, project ID, tracking ID, package and URLs are not copied.
  EXPECT_THAT(Fields(options), ElementsAre("", "AIzaQuillmereAndroidKey0001", "caller-app", "", "", "caller-tracking",
                                           "", "", "caller-project"));
  EXPECT_THAT(log_, IsEmpty());
}

TEST_F(FillRequiredTest, WithoutAFileTheThreeErrorsComeInOrderAndCreationIsRefused) {
  AppOptions options;
  options.set_app_id("a");
  options.set_api_key("k");
  EXPECT_FALSE(options.FillRequiredFromDefaults());
  // LoadDefaultOptions logs the first line once both candidates have failed. It joins directory
  // and name, so an empty directory prints bare names.
  EXPECT_THAT(log_, ElementsAre("ERROR Unable to load Halden app options ([halden-services-desktop.json, "
                                "halden-services.json] are missing or malformed)",
                                "ERROR Failed to load default options when attempting to populate missing fields",
                                "ERROR App ID, API key, and Project ID must be specified in App options."));
  EXPECT_EQ(options.project_id(), "");
}

TEST_F(FillRequiredTest, AFileWithoutTheMissingValueStillFails) {
  // Parses (with its warning) but has no project ID to give.
  config_test::WriteFile("halden-services.json",
                         R"({"project_info": {"halden_url": "u", "storage_bucket": "b"},
                             "client": [{"client_info": {"mobilesdk_app_id": "a",
                                         "android_client_info": {"package_name": "p"}},
                                         "api_key": [{"current_key": "k"}]}]})");
  AppOptions options;
  // False does not mean untouched: the app ID and API key are taken from the file even though the
  // absent project ID makes the fill fail.
  EXPECT_FALSE(options.FillRequiredFromDefaults());
  EXPECT_EQ(options.app_id(), "a");
  EXPECT_EQ(options.api_key(), "k");
  // The second candidate loads (the first is missing, which is silent) and warns about what it lacks.
  EXPECT_THAT(log_, ElementsAre("WARNING Project ID not set in the Halden config.",
                                "ERROR App ID, API key, and Project ID must be specified in App options."));
}

}  // namespace
}  // namespace halden
