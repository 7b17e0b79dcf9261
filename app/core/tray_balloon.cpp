/*
 * Cuts the balloon title and text to fixed lengths in wide characters before handing them to the
 * tray icon.
 */
#include "app/core/tray_balloon.h"

#include "platform/tray.h"

namespace {
constexpr std::size_t kBalloonTitleChars = 63;
constexpr std::size_t kBalloonTextChars = 255;
}  // namespace

void ShowTrayBalloon(const std::wstring& title, const std::wstring& text) {
  // substr keeps a shorter string whole.
  platform::TrayShowBalloon(title.substr(0, kBalloonTitleChars), text.substr(0, kBalloonTextChars));
}
