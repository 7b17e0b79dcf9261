// The stand-in's data folders: owners and lists are records kept by path, links are
// host symbolic links, and a folder in use is marked held so that it cannot be renamed.
#include <algorithm>
#include <filesystem>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/standin/control.h"
#include "platform/standin/machine.h"

namespace standin {

// Replaces any earlier record for the path. Keys go through PathKeyOf, so paths that differ only
// in case or a trailing separator share one record.
void SetPathSecurity(const std::wstring& windows_path, const PathSecurity& security) {
  std::lock_guard<std::mutex> hold(MachineLock());
  TheMachine().security[PathKeyOf(windows_path)] = security;
}

// Returns true and copies the record only when one exists. Otherwise security is left as it was.
bool PathSecurityOf(const std::wstring& windows_path, PathSecurity& security) {
  std::lock_guard<std::mutex> hold(MachineLock());
  const auto& records = TheMachine().security;
  const auto found = records.find(PathKeyOf(windows_path));
  if (found == records.end()) return false;
  security = found->second;
  return true;
}

// True once Settle has held the folder after a MakeGuardedFolder call that left it usable.
bool IsFolderHeld(const std::wstring& windows_folder) {
  std::lock_guard<std::mutex> hold(MachineLock());
  return TheMachine().held_folders.count(PathKeyOf(windows_folder)) != 0;
}

}  // namespace standin

namespace platform {

namespace {
using standin::PathSecurity;

// An administrators-only folder admits SYSTEM and Administrators. Any other audience also admits
// the account named user.
std::vector<std::wstring> AudienceOf(FolderAudience audience) {
  if (audience == FolderAudience::AdministratorsOnly) return {L"SYSTEM", L"Administrators"};
  return {L"SYSTEM", L"Administrators", L"user"};
}

PathSecurity OwnSecurity(FolderAudience audience) {
  // The owner is Administrators for an administrators-only folder and user otherwise. The grantees
  // are the whole audience.
  return {audience == FolderAudience::AdministratorsOnly ? L"Administrators" : L"user", AudienceOf(audience)};
}

bool InAudience(FolderAudience audience, const std::wstring& account) {
  const auto members = AudienceOf(audience);
  return std::find(members.begin(), members.end(), account) != members.end();
}

// A path with no record counts as owned. Otherwise the owner and every grantee must be in the
// audience, so one outside grantee fails the check.
bool OwnedByAudience(const std::wstring& path, FolderAudience audience) {
  PathSecurity record;
  if (!standin::PathSecurityOf(path, record)) return true;  // made by the program in an earlier run
  if (!InAudience(audience, record.owner)) return false;
  return std::all_of(record.grantees.begin(), record.grantees.end(),
                     [&](const std::wstring& account) { return InAudience(audience, account); });
}

void Hold(const std::wstring& path) {
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  standin::TheMachine().held_folders.insert(standin::PathKeyOf(path));
}

// Folders a test marks unguardable end as NotGuarded, and no record is set for them.
bool Unguardable(const std::wstring& path) {
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  return standin::TheMachine().unguardable_folders.count(standin::PathKeyOf(path)) != 0;
}

// A rename carries the records of everything inside along with the folder.
void MoveRecords(const std::wstring& from, const std::wstring& to) {
  const std::wstring from_key = standin::PathKeyOf(from);
  const std::wstring to_key = standin::PathKeyOf(to);
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  auto& records = standin::TheMachine().security;
  std::map<std::wstring, PathSecurity> moved;
  for (auto it = records.begin(); it != records.end();) {
    const std::wstring& key = it->first;
    // Matches the folder itself and keys below it. The separator test keeps a sibling such as
    // from_key followed by "x" in place.
    if (key == from_key || key.rfind(from_key + L"\\", 0) == 0) {
      // Keeps the part after from_key. Example: c:\d\sub moved from c:\d to c:\e becomes c:\e\sub.
      moved[to_key + key.substr(from_key.size())] = it->second;
      it = records.erase(it);
    } else {
      ++it;
    }
  }
  // Inserting after the scan keeps moved keys from being visited again. map insert keeps any
  // record already at a target key.
  records.insert(moved.begin(), moved.end());
}

// Only outcomes that leave a usable folder hold it. The state is returned unchanged.
GuardedFolder Settle(const std::wstring& path, GuardedFolder state) {
  if (state == GuardedFolder::Ready || state == GuardedFolder::NotGuarded || state == GuardedFolder::MovedAside) {
    Hold(path);
  }
  return state;
}
}  // namespace

GuardedFolder MakeGuardedFolder(const std::wstring& path, FolderAudience audience, std::wstring* moved_to) {
  standin::Note("MakeGuardedFolder " + standin::Narrow(path));
  const std::string host = standin::HostPath(path);
  if (host.empty()) return GuardedFolder::Failed;
  std::error_code error;
  // Checked with symlink_status, so a link to a directory is reported as IsLink and never
  // followed.
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(host, error))) return GuardedFolder::IsLink;
  if (!std::filesystem::exists(std::filesystem::symlink_status(host, error))) {
    std::filesystem::create_directories(host, error);
    if (!std::filesystem::is_directory(host, error)) return GuardedFolder::Failed;
    if (Unguardable(path)) return Settle(path, GuardedFolder::NotGuarded);
    standin::SetPathSecurity(path, OwnSecurity(audience));
    return Settle(path, GuardedFolder::Ready);
  }
  if (!std::filesystem::is_directory(host, error)) return GuardedFolder::Failed;
  if (Unguardable(path)) return Settle(path, GuardedFolder::NotGuarded);
  if (OwnedByAudience(path, audience)) return Settle(path, GuardedFolder::Ready);
  // A folder for the wider audience is taken over by rewriting its record in place. Only an
  // administrators-only folder is moved aside.
  if (audience == FolderAudience::AdministratorsAndUser) {
    standin::SetPathSecurity(path, OwnSecurity(audience));
    return Settle(path, GuardedFolder::Ready);
  }
  // Gets a tick-count suffix, such as path.moved-1234. It is built before the held check but used
  // only if the rename goes ahead.
  const std::wstring moved = path + L".moved-" + std::to_wstring(TickCount64());
  // A held folder can't be renamed, so the call returns Untrusted and leaves the folder alone.
  if (standin::IsFolderHeld(path)) return GuardedFolder::Untrusted;
  std::filesystem::rename(host, standin::HostPath(moved), error);
  if (error) return GuardedFolder::Untrusted;
  // Records move only after the host rename worked. moved_to is set before the new folder is made,
  // so the caller gets it even when that later step fails.
  MoveRecords(path, moved);
  if (moved_to) *moved_to = moved;
  std::filesystem::create_directory(host, error);
  if (error) return GuardedFolder::Untrusted;
  standin::SetPathSecurity(path, OwnSecurity(audience));
  return Settle(path, GuardedFolder::MovedAside);
}

}  // namespace platform
