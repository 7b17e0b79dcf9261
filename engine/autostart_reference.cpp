/*
 * Tells whether a program path is named in a Run or RunOnce registry key. It reads each value's
 * data as UTF-16LE text and looks for the lowercased path inside it. The current user's keys are
 * always checked, and the machine-wide keys only in admin mode.
 */
#include "engine/autostart_reference.h"

#include "app/core/runtime_state.h"
#include "engine/path_classes.h"

namespace {
bool KeyReferences(const AutostartLocation& location, const std::wstring& lowered_path) {
  std::vector<platform::RegistryValue> values;
  // A key that cannot be read counts as not naming the path.
  if (!platform::ReadRegistryValues(location.hive, location.key, kRunValueMaxBytes, values)) return false;
  for (const auto& value : values) {
    // The match is a substring test after ASCII lowercasing, so a path that appears inside a
    // longer command line also counts.
    if (Contains(ToLowerAscii(RegistryDataText(value.data)), lowered_path)) return true;
  }
  return false;
}
}  // namespace

const std::vector<AutostartLocation>& AutostartLocations() {
  // IsReferencedByRunKey picks these entries by index: 0 and 1 are the user's keys, 2 and 3 the
  // machine's, so their order must stay.
  static const std::vector<AutostartLocation> locations = {
      {platform::RegistryHive::CurrentUser, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"HKCU"},
      {platform::RegistryHive::CurrentUser, L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", L"HKCU"},
      {platform::RegistryHive::LocalMachine, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"HKLM"},
      {platform::RegistryHive::LocalMachine, L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", L"HKLM"},
  };
  return locations;
}


// Example: "\"C:\\A B\\x.exe\" /s" gives C:\A B\x.exe, and unquoted "C:\x.exe /s" gives C:\x.exe;
// an unclosed quote falls through to cutting at the first blank.
std::wstring ExtractExecutablePath(std::wstring_view command_line) {
  if (command_line.size() > 1 && command_line.front() == L'"') {
    const std::size_t closing = command_line.find(L'"', 1);
    if (closing != std::wstring_view::npos) return std::wstring(command_line.substr(1, closing - 1));
  }
  const std::size_t blank = command_line.find(L' ');
  if (blank != std::wstring_view::npos) return std::wstring(command_line.substr(0, blank));
  return std::wstring(command_line);
}


// Two bytes make one character, low byte first; the text stops at the first NUL, and an odd last
// byte is left out.
std::wstring RegistryDataText(const std::string& data) {
  std::wstring text;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    const wchar_t c = static_cast<wchar_t>(static_cast<unsigned char>(data[i]) |
                                           (static_cast<unsigned char>(data[i + 1]) << 8));
    if (c == L'\0') break;
    text.push_back(c);
  }
  return text;
}


bool IsReferencedByRunKey(const std::wstring& path) {
  if (path.empty()) return false;  // every command line "contains" an empty path
  const std::wstring lowered = ToLowerAscii(path);
  const auto& locations = AutostartLocations();
  if (KeyReferences(locations[0], lowered) || KeyReferences(locations[1], lowered)) return true;
  if (!AdminMode.load()) return false;
  return KeyReferences(locations[2], lowered) || KeyReferences(locations[3], lowered);
}
