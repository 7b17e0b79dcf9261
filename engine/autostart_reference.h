#pragma once
// The Run and RunOnce values as the engine consults them: where they are, how a
// value's program is read, and whether one names a file.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

struct AutostartLocation {
  platform::RegistryHive hive;
  const wchar_t* key;
  const wchar_t* label;
};

// The most data read of one Run value: the longest command line Windows starts
// (32,767 characters and the terminator). A longer value starts nothing.
constexpr std::size_t kRunValueMaxBytes = 65536;

// HKCU Run, HKCU RunOnce, HKLM Run, HKLM RunOnce, always in this order.
const std::vector<AutostartLocation>& AutostartLocations();

// The program path of a command line: the text inside leading double quotes,
// else the text before the first blank, else the whole text.
std::wstring ExtractExecutablePath(std::wstring_view command_line);

// Registry data taken as a wide string up to its first NUL, never beyond the bytes read.
std::wstring RegistryDataText(const std::string& data);

// True when a Run or RunOnce value's whole command line names the path (machine-wide
// keys only in admin mode).
bool IsReferencedByRunKey(const std::wstring& path);
