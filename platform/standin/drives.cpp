/*
 * Answers drive queries from the shared machine state: a drive exists only while MapDrive has
 * given its letter a host folder, and its type, readiness and raw-volume answer come from values
 * tests set here. Letters are upper-cased both when set and when looked up, so 'e' and 'E' name
 * one drive. Each query holds MachineLock while it reads.
 */
#include "platform/drives.h"

#include <cwctype>

#include "platform/standin/control.h"
#include "platform/standin/machine.h"

namespace standin {

void SetDriveType(wchar_t letter, uint32_t type) {
  std::lock_guard<std::mutex> hold(MachineLock());
  TheMachine().drive_states[static_cast<wchar_t>(towupper(letter))].type = type;
}

void SetDriveReady(wchar_t letter, bool ready) {
  std::lock_guard<std::mutex> hold(MachineLock());
  TheMachine().drive_states[static_cast<wchar_t>(towupper(letter))].ready = ready;
}

void SetRawVolumeOpens(bool opens) {
  std::lock_guard<std::mutex> hold(MachineLock());
  TheMachine().raw_volume_opens = opens;
}

}  // namespace standin

namespace platform {

namespace {
// The mapped drive's upper-case letter of a root such as "E:\", or 0.
wchar_t MappedLetter(const std::wstring& root) {
  // Reads TheMachine without locking, so callers must already hold MachineLock; both callers here
  // do.
  if (root.size() < 2 || root[1] != L':') return 0;
  const wchar_t letter = static_cast<wchar_t>(towupper(root[0]));
  const auto& drives = standin::TheMachine().drives;
  return drives.find(letter) == drives.end() ? 0 : letter;
}
}  // namespace

uint32_t LogicalDriveMask() {
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  uint32_t mask = 0;
  for (const auto& [letter, host] : standin::TheMachine().drives) {
    // Bit 0 is A: with C and E mapped the mask is 0x14 (bits 2 and 4); keys outside A to Z are
    // skipped.
    if (letter >= L'A' && letter <= L'Z') mask |= 1u << (letter - L'A');
  }
  return mask;
}

uint32_t DriveTypeOf(const std::wstring& root) {
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  const wchar_t letter = MappedLetter(root);
  // An unmapped letter reports no root dir even if SetDriveType gave it a type.
  if (letter == 0) return kDriveNoRootDir;
  return standin::TheMachine().drive_states[letter].type;
}

bool VolumeIsReady(const std::wstring& root) {
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  const wchar_t letter = MappedLetter(root);
  // Readiness counts only for a mapped letter.
  return letter != 0 && standin::TheMachine().drive_states[letter].ready;
}

bool ProbeRawVolume(const std::wstring& device) {
  standin::Note("ProbeRawVolume " + standin::Narrow(device));
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  // The device name goes only into the note; every probe returns the single raw_volume_opens flag.
  return standin::TheMachine().raw_volume_opens;
}

}  // namespace platform
