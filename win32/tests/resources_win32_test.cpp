// The executable's resources as the program's will carry them, read back through the
// system: the version block, the icon group at the size the system asks for, and the
// common-controls 6 manifest.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/win32_util.h"
#include "platform/window_icon.h"

namespace cutloom::platform {
namespace {

// A null module means the running executable. The call returns the number of characters without
// the terminator, and resize cuts the buffer to it; a failure returns 0 and so gives an empty
// path.
std::wstring own_path() {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

TEST(Resources, VersionBlockNamesTheProduct) {
  const std::wstring path = own_path();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u) << win32::last_error();
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data())) << win32::last_error();

  // VerQueryValueW copies nothing: `fixed` points into `block`, which has to stay alive and
  // unchanged while it is read.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // Each DWORD packs two 16-bit parts, the higher first: 0x00000008 is 0 and 8, 0x00050000 is 5
  // and 0, together 0.8.5.0.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00000008u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00050000u);

  const auto text = [&](const wchar_t* key) {
    wchar_t* value = nullptr;
    UINT chars = 0;
    // The strings are filed under language and code page in hex: 0409 is US English, 04b0 is 1200,
    // Unicode. A block built for another pair would give "<missing>" for each key.
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + key;
    if (!VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &chars)) {
      return std::string("<missing>");
    }
    return win32::from_wide(value);
  };
  EXPECT_EQ(text(L"CompanyName"), "cutloom");
  EXPECT_EQ(text(L"FileDescription"), "Cutloom Desktop");
  EXPECT_EQ(text(L"ProductName"), "Cutloom Desktop");
  EXPECT_EQ(text(L"FileVersion"), "0.8.5");
  EXPECT_EQ(text(L"ProductVersion"), "0.8.5");
}

TEST(Resources, IconGroupLoadsAtTheMetricsSizeAndAtZeroAs32) {
  for (const int size : {16, 24, 48, 256}) {
    auto icon = load_icon_resource(kDefaultIconResource, size, size);
    ASSERT_TRUE(icon) << size << ": " << icon.error();
    EXPECT_EQ(icon->width, size);
    // Four bytes a pixel: the 16-pixel icon needs 16 * 16 * 4 = 1024.
    EXPECT_EQ(icon->rgba.size(), static_cast<size_t>(size) * size * 4);
  }
  // A metric of 0 has to turn into a usable size, here 32.
  const int zero = icon_size_for_metric(0);
  auto icon = load_icon_resource(kDefaultIconResource, zero, zero);
  ASSERT_TRUE(icon) << icon.error();
  EXPECT_EQ(icon->width, 32);
  EXPECT_EQ(icon->height, 32);
  bool opaque = false;
  // Alpha is the fourth byte of each pixel, hence the start at 3 and the step of 4. A single
  // nonzero one is enough.
  for (size_t i = 3; i < icon->rgba.size(); i += 4) opaque = opaque || icon->rgba[i] != 0;
  EXPECT_TRUE(opaque) << "the icon's pixels came back empty";

  auto system_size = load_default_window_icon();
  ASSERT_TRUE(system_size) << system_size.error();
  // Compared with the live metric, as the system's icon size varies with its settings.
  EXPECT_EQ(system_size->width, icon_size_for_metric(GetSystemMetrics(SM_CXICON)));
}

TEST(Resources, MissingIconGivesTheWarningWithTheSystemsError) {
  // The executable has no icon under this id, so the lookup itself fails.
  auto missing = load_icon_resource(4242, 32, 32);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(default_icon_warning(missing.error())
                  .starts_with("failed to load the default window icon from the application "
                               "icon resource: "));
  EXPECT_NE(missing.error().find("(os error "), std::string::npos) << missing.error();
}

TEST(Resources, ManifestAsksForCommonControls6) {
  // Type 24 is RT_MANIFEST, and id 1 is where Windows looks for an executable's own manifest.
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr) << win32::last_error();
  HGLOBAL loaded = LoadResource(nullptr, found);
  ASSERT_NE(loaded, nullptr);
  // Resource data has no terminating zero, so the length must come from SizeofResource.
  const std::string manifest(static_cast<const char*>(LockResource(loaded)),
                             SizeofResource(nullptr, found));
  EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\""), std::string::npos);
  EXPECT_NE(manifest.find("version=\"6.0.0.0\""), std::string::npos);
}

}  // namespace
}  // namespace cutloom::platform
