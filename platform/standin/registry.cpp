/*
 * Stores registry values per hive and case-folded key path in the shared machine state, with each
 * key holding an ordered list of values. The standin hooks seed values and mark hives read-only.
 * The platform functions read, delete and write through the same map under the machine lock. Key
 * paths and value names compare without case, so a write whose name differs only in case replaces
 * the existing entry in place and keeps its position.
 */
#include "platform/registry.h"

#include <cwctype>

#include "platform/standin/control.h"
#include "platform/standin/machine.h"

// An in-memory registry that keeps values in enumeration order. Values are read whole,
// as the Win32 layer reads them: any name, and data up to the caller's limit; a value
// over the limit comes without its data and the list goes on.
namespace {
using Key = std::pair<int, std::wstring>;

// Lowercases each character with towlower in the current C locale, giving the case-blind
// comparison used for key paths and value names.
std::wstring Folded(const std::wstring& text) {
  std::wstring out = text;
  for (wchar_t& c : out) c = static_cast<wchar_t>(std::towlower(c));
  return out;
}

// Key paths are folded to lowercase, so Software\X and SOFTWARE\x under the same hive reach one
// entry.
Key KeyOf(platform::RegistryHive hive, const std::wstring& key) { return {static_cast<int>(hive), Folded(key)}; }

// A hive is writable unless it is listed in read_only_hives; callers must already hold the machine
// lock.
bool HiveWritable(platform::RegistryHive hive) {
  return standin::TheMachine().read_only_hives.count(static_cast<int>(hive)) == 0;
}

// Encodes as little-endian UTF-16 with a two-byte terminator, keeping only the low 16 bits of each
// wchar_t: L"A" becomes the four bytes 41 00 00 00.
std::string BytesOfString(const std::wstring& text) {
  std::string bytes;
  for (wchar_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
  }
  bytes.append(2, '\0');
  return bytes;
}

// A value whose name matches without case is overwritten where it stands, keeping its place in
// enumeration order; otherwise the new value is appended at the end.
void PutValue(standin::Machine::RegistryKey& key, platform::RegistryValue value) {
  for (auto& existing : key.values) {
    if (Folded(existing.name) == Folded(value.name)) {
      existing = std::move(value);
      return;
    }
  }
  key.values.push_back(std::move(value));
}
}  // namespace

namespace platform {

bool ReadRegistryValues(RegistryHive hive, const std::wstring& key, std::size_t max_data_bytes,
                        std::vector<RegistryValue>& values) {
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  const auto& registry = standin::TheMachine().registry;
  const auto found = registry.find(KeyOf(hive, key));
  // A missing key fails and leaves the caller's vector untouched; an existing key replaces its
  // contents.
  if (found == registry.end()) return false;
  values.clear();
  for (const auto& value : found->second.values) {
    // With a limit of 4, a 6-byte string value comes back with its name and type, empty data and
    // the fourth field set, and the loop still goes on to the next value.
    if (value.data.size() > max_data_bytes) {
      values.push_back({value.name, value.type, "", true});
    } else {
      values.push_back(value);
    }
  }
  return true;
}

bool DeleteRegistryValue(RegistryHive hive, const std::wstring& key, const std::wstring& name) {
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  auto& registry = standin::TheMachine().registry;
  const auto found = registry.find(KeyOf(hive, key));
  // Fails when the key is absent or the hive is read-only; only the first case-blind name match is
  // erased.
  if (found == registry.end() || !HiveWritable(hive)) return false;
  auto& values = found->second.values;
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (Folded(it->name) == Folded(name)) {
      values.erase(it);
      return true;
    }
  }
  return false;
}

bool WriteRegistryString(RegistryHive hive, const std::wstring& key, const std::wstring& name,
                         const std::wstring& value) {
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  if (!HiveWritable(hive)) return false;
  // The subscript creates the key when it is absent, so a write can make a new key; 1 is the Win32
  // string value type, paired with the UTF-16 bytes.
  PutValue(standin::TheMachine().registry[KeyOf(hive, key)], {name, 1, BytesOfString(value)});
  return true;
}

}  // namespace platform

namespace standin {

// Unlike WriteRegistryString, this hook skips the read-only check, so a test can seed a hive it
// has marked read-only; the key is created on demand.
void SetRegistryValue(platform::RegistryHive hive, const std::wstring& key, const std::wstring& name, uint32_t type,
                      const std::string& data) {
  std::lock_guard<std::mutex> hold(MachineLock());
  PutValue(TheMachine().registry[KeyOf(hive, key)], {name, type, data});
}

void SetRegistryString(platform::RegistryHive hive, const std::wstring& key, const std::wstring& name,
                       const std::wstring& text) {
  SetRegistryValue(hive, key, name, 1, BytesOfString(text));
}

// Names come back in enumeration order, or as an empty list when the key does not exist.
std::vector<std::wstring> RegistryValueNames(platform::RegistryHive hive, const std::wstring& key) {
  std::lock_guard<std::mutex> hold(MachineLock());
  std::vector<std::wstring> names;
  const auto found = TheMachine().registry.find(KeyOf(hive, key));
  if (found != TheMachine().registry.end()) {
    for (const auto& value : found->second.values) names.push_back(value.name);
  }
  return names;
}

// Inserting an already read-only hive, or erasing one that is not listed, leaves the set
// unchanged.
void SetHiveReadOnly(platform::RegistryHive hive, bool read_only) {
  std::lock_guard<std::mutex> hold(MachineLock());
  if (read_only) {
    TheMachine().read_only_hives.insert(static_cast<int>(hive));
  } else {
    TheMachine().read_only_hives.erase(static_cast<int>(hive));
  }
}

}  // namespace standin
