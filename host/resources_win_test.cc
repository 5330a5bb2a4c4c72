// The resources of the built Quillmere.exe, read as Windows reads them: the icon group, the manifest and the
// version block.
#include <cstdint>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/windows_headers.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// With a null module the call gives the path of the running test, whose file name is then
// replaced: C:\out\tests.exe becomes C:\out\Quillmere.exe. The program must therefore lie in the
// same folder as the test.
std::wstring ExecutablePath() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L'\\')) + L"\\Quillmere.exe";
}

#pragma pack(push, 2)
// Laid over the raw resource bytes, so the fields must keep this order and these widths, 6 bytes
// in all.
struct IconGroupHeader {
  uint16_t reserved;
  uint16_t type;
  uint16_t count;
};
// 14 bytes with the packing of 2. Default alignment would pad it to 16, and each entry after the
// first would be read from the wrong place. `id` names the RT_ICON resource that holds the image.
struct IconGroupEntry {
  uint8_t width;
  uint8_t height;
  uint8_t color_count;
  uint8_t reserved;
  uint16_t planes;
  uint16_t bit_count;
  uint32_t bytes;
  uint16_t id;
};
#pragma pack(pop)

class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Mapped as data, the program does not run and its imports are not loaded; only its resources
    // can be read.
    module_ = LoadLibraryExW(ExecutablePath().c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when there is no module to free.
    if (module_) FreeLibrary(module_);
  }

  // Returns a copy, so the bytes stay valid without the module. A resource that is not there gives
  // an empty string, which the callers' checks turn into a failure.
  std::string Resource(const wchar_t* type, const wchar_t* name) {
    HRSRC found = FindResourceW(module_, name, type);
    if (!found) return std::string();
    HGLOBAL loaded = LoadResource(module_, found);
    return std::string(static_cast<const char*>(LockResource(loaded)), SizeofResource(module_, found));
  }

  HMODULE module_ = nullptr;
};

TEST_F(ResourcesTest, IconGroup101HoldsSevenSquare32BitImages) {
  const std::string group = Resource(RT_GROUP_ICON, MAKEINTRESOURCEW(101));
  ASSERT_GE(group.size(), sizeof(IconGroupHeader));
  const auto* header = reinterpret_cast<const IconGroupHeader*>(group.data());
  // Type 1 is an icon group; 2 would be cursors.
  EXPECT_EQ(header->type, 1);
  // Ties the count to the real size before any entry is read: seven entries make 6 + 7 * 14 = 104
  // bytes.
  ASSERT_EQ(group.size(), sizeof(IconGroupHeader) + header->count * sizeof(IconGroupEntry));
  const auto* entries = reinterpret_cast<const IconGroupEntry*>(group.data() + sizeof(IconGroupHeader));
  std::vector<int> sizes;
  for (int i = 0; i < header->count; ++i) {
    const IconGroupEntry& entry = entries[i];
    // The width has one byte, so 256 is stored as 0.
    const int size = entry.width == 0 ? 256 : entry.width;
    sizes.push_back(size);
    EXPECT_EQ(entry.width, entry.height);
    EXPECT_EQ(entry.bit_count, 32);
    // Each image is a 32-bit bitmap of its size, with pixels that are not all one colour.
    const std::string image = Resource(RT_ICON, MAKEINTRESOURCEW(entry.id));
    // At least the bitmap header and four bytes per pixel, 40 + 4,096 = 4,136 for size 32; the
    // mask comes on top. This also keeps the pixel loop inside the image.
    ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER) + size * size * 4u) << size;
    const auto* info = reinterpret_cast<const BITMAPINFOHEADER*>(image.data());
    EXPECT_EQ(info->biWidth, size);
    // An icon's bitmap states the height of colour image and mask together, so 64 for size 32.
    EXPECT_EQ(info->biHeight, 2 * size);
    EXPECT_EQ(info->biBitCount, 32);
    const auto* pixels = reinterpret_cast<const uint32_t*>(image.data() + sizeof(BITMAPINFOHEADER));
    int distinct = 0;
    // Stops at the first pixel that differs from pixel 0, so `distinct` ends as 0 or 1.
    for (int p = 1; p < size * size && distinct == 0; ++p) distinct += pixels[p] != pixels[0];
    EXPECT_GT(distinct, 0) << size;
  }
  EXPECT_THAT(sizes, ElementsAre(16, 24, 32, 48, 64, 128, 256));
  // The window class loads it by this id.
  EXPECT_NE(LoadImageW(module_, MAKEINTRESOURCEW(101), IMAGE_ICON, 32, 32, 0), nullptr);
}

TEST_F(ResourcesTest, ManifestAsksForInvokerRightsPerMonitorV2AndNamesWindows10) {
  // Id 1 is where Windows looks for the manifest of an executable.
  const std::string manifest = Resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
  EXPECT_THAT(manifest, HasSubstr("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"));
  // The match begins at the end of the opening tag, so the attributes of the element are left
  // open.
  EXPECT_THAT(manifest, HasSubstr(">PerMonitorV2</dpiAwareness>"));
  EXPECT_THAT(manifest, HasSubstr("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"));
}

TEST_F(ResourcesTest, VersionBlockHoldsTheProductTexts) {
  const std::wstring path = ExecutablePath();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

  struct Translation {
    WORD language;
    WORD code_page;
  };
  Translation* translations = nullptr;
  UINT translations_size = 0;
  // The pointer returned leads into `block`, which must outlive it.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                             &translations_size));
  ASSERT_GE(translations_size, sizeof(Translation));
  wchar_t prefix[64];
  // The string table is named by language and code page as eight hex digits: 0x0409 with 0x04B0
  // would give 040904b0.
  swprintf(prefix, 64, L"\\StringFileInfo\\%04x%04x\\", translations[0].language, translations[0].code_page);

  struct Case {
    const wchar_t* name;
    const wchar_t* value;
  };
  const Case cases[] = {
      {L"FileDescription", L"Quillmere"},     {L"InternalName", L"Quillmere"},
      {L"ProductName", L"Quillmere"},         {L"OriginalFilename", L"Quillmere.exe"},
      {L"FileVersion", L"1.0.1+2026072303"},  {L"ProductVersion", L"1.0.1+2026072303"},
      {L"CompanyName", L"dev.quillmere"},
  };
  for (const Case& c : cases) {
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring query = std::wstring(prefix) + c.name;
    ASSERT_TRUE(VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length)) << c.name;
    EXPECT_EQ(std::wstring(value), c.value) << c.name;
  }
}

}  // namespace
