#include "inspect/run_keys.h"

#include <optional>
#include <stdexcept>

#include "app/core/activity_log.h"
#include "engine/hash_lists.h"
#include "engine/path_classes.h"
#include "inspect/services.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "upkeep/admin_mode.h"

bool IsSameNameInUserFolder(const std::wstring& program, const std::wstring& target) {
  // A program path that ends in a separator has no file name to compare.
  const std::wstring name = FileNameOf(program);
  return !name.empty() && name == FileNameOf(target) && IsUserWritableLocation(program);
}

namespace {
void RemoveRunValues(const std::wstring& target_path, std::optional<std::wstring> target_hash) {
  // Every value with a program path would "contain" an empty target.
  if (target_path.empty()) return;
  const std::wstring target = ToLowerAscii(target_path);
  // Taken while the target still exists, and only when a same-named program needs it.
  for (const auto& location : AutostartLocations()) {
    std::vector<platform::RegistryValue> values;
    if (!platform::ReadRegistryValues(location.hive, location.key, kRunValueMaxBytes, values)) continue;
    std::vector<std::wstring> matching;
    for (const auto& value : values) {
      const std::wstring program = platform::ExpandEnvironmentText(ExtractExecutablePath(RegistryDataText(value.data)));
      const std::wstring lowered = ToLowerAscii(program);
      bool match = ProgramNamesTarget(lowered, target);
      if (!match && IsSameNameInUserFolder(lowered, target)) {
        if (!target_hash) target_hash = ComputeFileSha256(target_path);
        match = IsCopyOrGone(program, *target_hash);
      }
      if (match) matching.push_back(value.name);
    }
    for (const auto& name : matching) {
      if (platform::DeleteRegistryValue(location.hive, location.key, name)) {
        AppendActivity(L"[PERSISTENCE] Removed Run value '" + name + L"' for " + target_path);
      }
    }
  }
}
}  // namespace

void RemoveRunValuesFor(const std::wstring& target_path) { RemoveRunValues(target_path, std::nullopt); }

void RemoveRunValuesFor(const std::wstring& target_path, const std::wstring& target_hash) {
  RemoveRunValues(target_path, target_hash);
}

