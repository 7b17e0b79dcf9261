#pragma once
// The warning balloon of the tray icon, raised from any thread.
#include <string>

// A warning balloon; the title is cut to 63 and the text to 255 characters.
void ShowTrayBalloon(const std::wstring& title, const std::wstring& text);
