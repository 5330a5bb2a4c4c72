#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/app_options.h"
#include "app/config_file_platform.h"
#include "app/config_test_support.h"
#include "platform/os.h"

namespace halden {
namespace {

using config_test::ReadFixture;
using config_test::WriteFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr size_t kLimit = 512000;

#if QUILLMERE_OS_WINDOWS
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// A valid file padded with trailing blanks to exactly `size` bytes.
std::string PaddedConfig(size_t size) {
  std::string text = ReadFixture("halden-services-alternate.json");
  EXPECT_LT(text.size(), size);
  text.resize(size, ' ');
  return text;
}

std::string UnableMessage(const std::string& first, const std::string& second) {
  return "ERROR Unable to load Halden app options ([" + first + ", " + second + "] are missing or malformed)";
}

class ConfigFileTest : public config_test::ConfigFolderTest {};

TEST_F(ConfigFileTest, SizeLimitIsInclusive) {
  WriteFile("exact.json", PaddedConfig(kLimit));
  WriteFile("over.json", PaddedConfig(kLimit + 1));
  AppOptions options;
  EXPECT_TRUE(LoadConfigFile("exact.json", &options));
  EXPECT_EQ(options.project_id(), "project-from-second-file");
  AppOptions untouched;
  EXPECT_FALSE(LoadConfigFile("over.json", &untouched));
  EXPECT_EQ(untouched.project_id(), "");
  EXPECT_THAT(log_, IsEmpty());  // an oversized file is refused silently
}

// The same refusals, each with its reason for a person, and still without a log line for the file itself.
TEST_F(ConfigFileTest, ProblemSaysWhyAFileWasNotLoaded) {
  WriteFile("over.json", PaddedConfig(kLimit + 1));
  WriteFile("broken.json", "{\"project_info\": ");
  const struct {
    const char* path;
    const char* problem;
  } cases[] = {
      {"missing.json", "cannot be opened (missing, not a file, or access refused)"},
      {".", "cannot be opened (missing, not a file, or access refused)"},
      {"over.json", "larger than 512000 bytes (512001 bytes)"},
  };
  for (const auto& c : cases) {
    std::string problem;
    AppOptions options;
    EXPECT_FALSE(LoadConfigFileWithProblem(c.path, &options, &problem)) << c.path;
    EXPECT_EQ(problem, c.problem) << c.path;
  }
  EXPECT_THAT(log_, IsEmpty());
  std::string problem;
  AppOptions options;
  EXPECT_FALSE(LoadConfigFileWithProblem("broken.json", &options, &problem));
  EXPECT_THAT(problem, StartsWith("line 1, column "));
  WriteFile("exact.json", PaddedConfig(kLimit));
  problem = "unchanged";
  EXPECT_TRUE(LoadConfigFileWithProblem("exact.json", &options, &problem));
  EXPECT_EQ(problem, "unchanged");
}

TEST_F(ConfigFileTest, OversizedFirstCandidateFallsBackToTheSecond) {
  std::string desktop = ReadFixture("halden-services-full.json");
  desktop.resize(kLimit + 1, ' ');
  WriteFile("halden-services-desktop.json", desktop);
  WriteFile("halden-services.json", ReadFixture("halden-services-alternate.json"));
  std::unique_ptr<AppOptions> options(LoadDefaultOptions(nullptr));
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->project_id(), "project-from-second-file");
  EXPECT_THAT(log_, IsEmpty());
}

TEST_F(ConfigFileTest, SizeBeyondThirtyTwoBitsIsTooLargeNotWrapped) {
  // A sparse file of 4 GiB plus a valid text's length, that text at its start: a size cut to 32 bits would be
  // the text's length, and the file would load.
  const std::string text = ReadFixture("halden-services-alternate.json");
  WriteFile("huge.json", text);
  std::error_code error;
  std::filesystem::resize_file("huge.json", (uint64_t{1} << 32) + text.size(), error);
  if (error) GTEST_SKIP() << "cannot make a sparse file here: " << error.message();
  AppOptions options;
  EXPECT_FALSE(LoadConfigFile("huge.json", &options));
  EXPECT_EQ(options.project_id(), "");
  // Just past 2 GiB: negative as a signed 32-bit size.
  std::filesystem::resize_file("huge.json", (uint64_t{1} << 31) + 16, error);
  ASSERT_FALSE(error) << error.message();
  EXPECT_FALSE(LoadConfigFile("huge.json", &options));
  EXPECT_THAT(log_, IsEmpty());
}

TEST_F(ConfigFileTest, MissingEmptyOrUnusablePathsLoadNothingSilently) {
  std::filesystem::create_directory("folder.json");
  WriteFile("empty.json", "");
  AppOptions options;
  EXPECT_FALSE(LoadConfigFile("absent.json", &options));
  EXPECT_FALSE(LoadConfigFile("folder.json", &options));
  EXPECT_FALSE(LoadConfigFile("", &options));
  EXPECT_FALSE(LoadConfigFile(nullptr, &options));
  EXPECT_THAT(log_, IsEmpty());
  // An empty file is read and then fails to parse, which is reported.
  EXPECT_FALSE(LoadConfigFile("empty.json", &options));
  EXPECT_THAT(log_, ElementsAre(StartsWith("ERROR Failed to parse Halden config: ")));
}

TEST_F(ConfigFileTest, FileHeldOpenForWritingIsStillRead) {
  std::ofstream writer("halden-services.json", std::ios::binary);
  writer << ReadFixture("halden-services-alternate.json");
  writer.flush();
  std::ifstream reader("halden-services.json", std::ios::binary);  // and another reader
  ASSERT_TRUE(reader.is_open());
  AppOptions options;
  EXPECT_TRUE(LoadConfigFile("halden-services.json", &options));
  EXPECT_EQ(options.api_key(), "key-from-second-file");
}

// What the file shrinks to between being measured and being read.
std::string g_shrunk_text;
void ShrinkFile(const char* path) { WriteFile(path, g_shrunk_text); }

TEST_F(ConfigFileTest, FileThatShrinksWhileItIsReadIsAFailedRead) {
  const std::string full = ReadFixture("halden-services-full.json");
  const std::string smaller = ReadFixture("halden-services-alternate.json");
  ASSERT_LT(smaller.size(), full.size());
  config_internal::g_before_read_for_testing = ShrinkFile;
  // Cut inside the text (which would not parse), and replaced by a smaller valid text.
  for (const std::string& shrunk : {full.substr(0, full.size() / 2), smaller}) {
    WriteFile("shrinking.json", full);
    g_shrunk_text = shrunk;
    AppOptions options;
    EXPECT_FALSE(LoadConfigFile("shrinking.json", &options)) << shrunk.size();
    EXPECT_EQ(options.api_key(), "") << shrunk.size();
  }
  config_internal::g_before_read_for_testing = nullptr;
  EXPECT_THAT(log_, IsEmpty());
}

TEST_F(ConfigFileTest, FirstCandidateThatLoadsEndsTheSearch) {
  WriteFile("halden-services-desktop.json", ReadFixture("halden-services-full.json"));
  WriteFile("halden-services.json", "{ not json");  // reading it would log a parse error
  AppOptions options;
  EXPECT_EQ(LoadDefaultOptions(&options), &options);
  EXPECT_EQ(options.project_id(), "quillmere-demo");
  EXPECT_THAT(log_, IsEmpty());
}

TEST_F(ConfigFileTest, FailedFirstCandidateKeepsWhatItWrote) {
  // Parses, writes the project fields, then fails for want of a client; the second file has no storage
  // bucket, so the first file's value stays in the shared options.
  WriteFile("halden-services-desktop.json", R"({"project_info": {"storage_bucket": "from-first"}})");
  WriteFile("halden-services.json", R"({"project_info": {"project_id": "p"},
      "client": [{"client_info": {"mobilesdk_app_id": "a", "android_client_info": {"package_name": "x"}},
                  "api_key": [{"current_key": "k"}]}]})");
  AppOptions options;
  EXPECT_EQ(LoadDefaultOptions(&options), &options);
  EXPECT_EQ(options.storage_bucket(), "from-first");
  EXPECT_EQ(options.project_id(), "p");
}

TEST_F(ConfigFileTest, NeitherCandidateLoadsWithCallerOptions) {
  WriteFile("halden-services-desktop.json", "[]");
  AppOptions options;
  EXPECT_EQ(LoadDefaultOptions(&options), nullptr);
  ASSERT_EQ(log_.size(), 2u);
  EXPECT_THAT(log_[0], StartsWith("ERROR Failed to parse Halden config: "));
  EXPECT_EQ(log_[1], UnableMessage("halden-services-desktop.json", "halden-services.json"));
}

TEST_F(ConfigFileTest, ConfigDirectoryGetsASeparatorOnlyWhenItLacksOne) {
  struct Case {
    std::string directory;
    std::string prefix;  // what the candidate names are appended to
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"conf", std::string("conf") + kSeparator},
      {"conf/", "conf/"},
      {"conf\\", "conf\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    log_.clear();
    SetConfigDirectory(c.directory.c_str());
    EXPECT_EQ(LoadDefaultOptions(nullptr), nullptr);
    EXPECT_THAT(log_, ElementsAre(UnableMessage(c.prefix + "halden-services-desktop.json",
                                                c.prefix + "halden-services.json")));
  }
  log_.clear();
  SetConfigDirectory(nullptr);
  EXPECT_EQ(LoadDefaultOptions(nullptr), nullptr);
  EXPECT_THAT(log_, ElementsAre(UnableMessage("halden-services-desktop.json", "halden-services.json")));
}

TEST_F(ConfigFileTest, CandidatesAreFoundInTheConfigDirectory) {
  std::filesystem::create_directory("conf");
  WriteFile("conf/halden-services.json", ReadFixture("halden-services-alternate.json"));
  // Absolute and relative, in the platform's form and without a trailing separator.
  for (const std::string& directory : {(dir_ / "conf").string(), std::string("conf")}) {
    SCOPED_TRACE(directory);
    SetConfigDirectory(directory.c_str());
    std::unique_ptr<AppOptions> options(LoadDefaultOptions(nullptr));
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->app_id(), "1:900000000001:android:0123456789abcdef");
  }
  EXPECT_THAT(log_, IsEmpty());
}

}  // namespace
}  // namespace halden
