/*
 * Replays directory-change notifications that tests queue for each folder. The standin functions
 * add ChangeWait entries to the shared machine under its lock, and WatchFolderChanges takes them
 * one at a time through NextWait. Encode lays out each wait's records as the platform's change
 * buffer, and DecodeChangeRecords parses them back, so the watch's decoder works on real bytes. A
 * timed entry waits until the machine clock reaches it, and the wait limit the visitor returns
 * decides whether an empty queue ends the watch or gives a time-out batch. The buffer size of the
 * latest wait is kept for LastChangeBufferBytes.
 */
#include "platform/folder_changes.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "platform/standin/control.h"
#include "platform/standin/machine.h"

namespace standin {

// Queues an entry with fails and folder_gone false and at_ms left at 0, so the watch takes it as
// soon as it looks.
void QueueFolderChanges(const std::wstring& windows_folder,
                        const std::vector<std::pair<uint32_t, std::wstring>>& records) {
  std::lock_guard<std::mutex> hold(MachineLock());
  TheMachine().change_waits[windows_folder].push_back({false, false, records});
}

// Works like QueueFolderChanges, but the changes happen at at_ms on the machine clock. A limited
// wait that ends before that time reports a time-out instead.
void QueueFolderChangesAt(const std::wstring& windows_folder, uint64_t at_ms,
                          const std::vector<std::pair<uint32_t, std::wstring>>& records) {
  std::lock_guard<std::mutex> hold(MachineLock());
  Machine::ChangeWait wait;
  wait.records = records;
  wait.at_ms = at_ms;
  TheMachine().change_waits[windows_folder].push_back(wait);
}

// A failing wait gives a batch with ok false, and its records are never decoded.
void QueueFailedChangeWait(const std::wstring& windows_folder) {
  std::lock_guard<std::mutex> hold(MachineLock());
  TheMachine().change_waits[windows_folder].push_back({true, false, {}});
}

// When this entry comes up, the watch ends with WatchEnd::FolderGone, and the visitor is not
// called for it.
void QueueFolderGone(const std::wstring& windows_folder) {
  std::lock_guard<std::mutex> hold(MachineLock());
  TheMachine().change_waits[windows_folder].push_back({false, true, {}});
}

// Returns the buffer_bytes of the most recent NextWait call, or 0 before any watch has waited.
std::size_t LastChangeBufferBytes() {
  std::lock_guard<std::mutex> hold(MachineLock());
  return TheMachine().last_change_buffer_bytes;
}

}  // namespace standin

namespace platform {

namespace {
// Writes value little-endian into four bytes that must already exist at out[at]. It never grows
// the vector.
void Put32(std::vector<unsigned char>& out, std::size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// The records as the platform lays them out: DWORD-aligned entries, each linked to
// the next by its offset, the last with offset 0.
std::vector<unsigned char> Encode(const std::vector<std::pair<uint32_t, std::wstring>>& records) {
  std::vector<unsigned char> out;
  std::size_t previous = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& [action, name] = records[i];
    const std::size_t at = out.size();
    // An entry's first four bytes hold the offset to the next entry, so the previous entry is
    // patched once this one's start is known. The last entry keeps the 0 from the resize. Example:
    // a 16-byte first entry gets link 16.
    if (i > 0) Put32(out, previous, static_cast<uint32_t>(at - previous));
    // Twelve header bytes plus two per character, rounded up to a multiple of four. A 3-character
    // name gives 12 + 6 = 18, which rounds to 20.
    const std::size_t size = (12 + 2 * name.size() + 3) & ~std::size_t{3};
    out.resize(at + size, 0);
    // Offset 4 holds the action and offset 8 the name length in bytes, not characters. The name
    // starts at offset 12 as little-endian 16-bit units.
    Put32(out, at + 4, action);
    Put32(out, at + 8, static_cast<uint32_t>(2 * name.size()));
    for (std::size_t c = 0; c < name.size(); ++c) {
      out[at + 12 + 2 * c] = static_cast<unsigned char>(name[c] & 0xFF);
      out[at + 13 + 2 * c] = static_cast<unsigned char>((name[c] >> 8) & 0xFF);
    }
    previous = at;
  }
  return out;
}

// The next wait as the test scripted it: the first queued entry once the clock has
// reached it, or a time-out; nothing (nullopt) ends the watch.
std::optional<standin::Machine::ChangeWait> NextWait(const std::wstring& folder, std::size_t buffer_bytes,
                                                      uint32_t wait_ms, bool& timed_out) {
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  auto& machine = standin::TheMachine();
  // Recorded on every call, including calls that time out or end the watch.
  machine.last_change_buffer_bytes = buffer_bytes;
  auto& waits = machine.change_waits[folder];
  // Only a limited wait can time out. An unlimited wait on an empty queue ends the watch instead
  // of blocking.
  const bool limited = wait_ms != kWaitUntilChange;
  timed_out = false;
  // Example: with now at 100, a 50 ms limit and an entry at 200, the clock moves to 150 and the
  // entry stays queued.
  if (waits.empty() || (limited && waits.front().at_ms > machine.now_ms + wait_ms)) {
    if (!limited) return std::nullopt;  // the test has nothing more to say
    machine.now_ms += wait_ms;
    timed_out = true;
    // A default ChangeWait is not failed and has no records, so the visitor gets an empty ok batch
    // flagged timed_out.
    return standin::Machine::ChangeWait{};
  }
  standin::Machine::ChangeWait wait = waits.front();
  waits.erase(waits.begin());
  // Taking a future entry moves the clock up to its time. An entry from the past never moves the
  // clock back.
  machine.now_ms = std::max(machine.now_ms, wait.at_ms);
  // Timed changes made before this wait came together in the one buffer.
  while (wait.at_ms > 0 && !wait.fails && !wait.folder_gone && !waits.empty() && waits.front().at_ms > 0 &&
         waits.front().at_ms <= machine.now_ms && !waits.front().fails && !waits.front().folder_gone) {
    // Records are appended in queue order. Merging stops at the first entry that is untimed,
    // failing, gone-folder or still in the future.
    wait.records.insert(wait.records.end(), waits.front().records.begin(), waits.front().records.end());
    waits.erase(waits.begin());
  }
  return wait;
}
}  // namespace

// Returns CannotOpen when the folder has no host path or is not a host directory. Otherwise it
// loops until the queue runs dry, the folder goes or the visitor stops.
WatchEnd WatchFolderChanges(const std::wstring& folder, std::size_t buffer_bytes, const ChangeVisitor& visit) {
  const std::string host = standin::HostPath(folder);
  std::error_code error;
  if (host.empty() || !std::filesystem::is_directory(host, error)) return WatchEnd::CannotOpen;
  // The first wait has no limit. Each later wait uses the limit the visitor returned.
  uint32_t wait_ms = kWaitUntilChange;
  for (;;) {
    bool timed_out = false;
    const auto wait = NextWait(folder, buffer_bytes, wait_ms, timed_out);
    if (!wait) return WatchEnd::Stopped;
    if (wait->folder_gone) return WatchEnd::FolderGone;
    FolderChangeBatch batch;
    batch.ok = !wait->fails;
    batch.timed_out = timed_out;
    const std::vector<unsigned char> bytes = Encode(wait->records);
    // Encoded bytes larger than buffer_bytes leave the batch ok but with no records.
    if (batch.ok && bytes.size() <= buffer_bytes) batch.records = DecodeChangeRecords(bytes.data(), bytes.size());
    const WatchNext next = visit(batch);
    if (!next.go_on) return WatchEnd::Stopped;
    wait_ms = next.wait_ms;
  }
}

}  // namespace platform
