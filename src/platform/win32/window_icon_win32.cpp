// The default window icon from the executable's icon group: LoadImageW at the asked size,
// then the colour bitmap read back as 32-bit pixels and reordered from BGRA to RGBA.
#include <windows.h>

#include <utility>

#include "platform/win32/win32_util.h"
#include "platform/window_icon.h"

namespace cutloom::platform {
namespace {

using win32::last_error;

// Owns what GetIconInfo hands out and the icon itself.
struct IconParts {
  HICON icon = nullptr;
  ICONINFO info{};
  ~IconParts() {
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
    if (icon != nullptr) DestroyIcon(icon);
  }
};

}  // namespace

Result<WindowIcon> load_icon_resource(int resource, int width, int height) {
  IconParts parts;
  parts.icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resource),
                                             IMAGE_ICON, width, height, LR_DEFAULTCOLOR));
  if (parts.icon == nullptr) return fail(last_error());
  if (!GetIconInfo(parts.icon, &parts.info)) return fail(last_error());
  if (parts.info.hbmColor == nullptr) return fail("the icon has no colour image");

  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  format.bmiHeader.biWidth = width;
  format.bmiHeader.biHeight = -height;  // top-down rows
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  WindowIcon out{width, height, std::vector<std::uint8_t>(static_cast<size_t>(width) * height * 4)};
  HDC screen = GetDC(nullptr);
  const int rows = GetDIBits(screen, parts.info.hbmColor, 0, static_cast<UINT>(height),
                             out.rgba.data(), &format, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  if (rows != height) return fail(last_error());
  for (size_t i = 0; i < out.rgba.size(); i += 4) std::swap(out.rgba[i], out.rgba[i + 2]);
  return out;
}

Result<WindowIcon> load_default_window_icon() {
  return load_icon_resource(kDefaultIconResource, icon_size_for_metric(GetSystemMetrics(SM_CXICON)),
                            icon_size_for_metric(GetSystemMetrics(SM_CYICON)));
}

}  // namespace cutloom::platform
