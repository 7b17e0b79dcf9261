#pragma once
// The Run and RunOnce values: the autostart points cleaned after a threat and
// consulted by the engine.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/autostart_reference.h"
#include "platform/registry.h"

// True when a Run value's lower-cased program path names a program of the same file
// name as the lower-cased target (whole path components) inside a user folder: a
// candidate copy of the target dropped elsewhere.
bool IsSameNameInUserFolder(const std::wstring& program_lowered, const std::wstring& target_lowered);

// Removes the Run and RunOnce values that would start the target, or a copy of it
// dropped under the same name in a user folder (same SHA-256 as the target, or a
// program that no longer exists): another application's own updater of the same name
// keeps its logon start. An empty target removes nothing.
void RemoveRunValuesFor(const std::wstring& target_path);

// The same with the target's SHA-256 taken beforehand, for a target already moved or
// deleted ("" = unknown: an existing same-named copy keeps its value).
void RemoveRunValuesFor(const std::wstring& target_path, const std::wstring& target_hash);

