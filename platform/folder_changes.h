#pragma once
// Change notifications of one folder (ReadDirectoryChangesW) and the decoding of
// their records.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Record actions as the platform reports them.
constexpr uint32_t kChangeAdded = 1;
constexpr uint32_t kChangeRemoved = 2;
constexpr uint32_t kChangeModified = 3;
constexpr uint32_t kChangeRenamedOldName = 4;
constexpr uint32_t kChangeRenamedNewName = 5;

struct FolderChange {
  uint32_t action = 0;
  std::wstring name;  // relative to the watched folder
};

// One wait: the records in order, or none when the call failed (ok false), the
// changes overflowed the buffer (ok true, no records) or the time the visitor gave
// ran out first (ok true, timed_out, no records).
struct FolderChangeBatch {
  bool ok = false;
  bool timed_out = false;
  std::vector<FolderChange> records;
};

// What the visitor wants after a wait: the watch goes on with a wait of at most
// wait_ms (kWaitUntilChange: until the next change), or stops.
constexpr uint32_t kWaitUntilChange = 0xFFFFFFFF;
struct WatchNext {
  bool go_on = true;
  uint32_t wait_ms = kWaitUntilChange;
};
inline WatchNext StopWatching() { return WatchNext{false, 0}; }

// Decodes a buffer of FILE_NOTIFY_INFORMATION records (next-entry offset, action,
// name length in bytes, UTF-16LE name). Every offset and length is checked against
// the buffer; decoding stops at the first record that does not fit.
std::vector<FolderChange> DecodeChangeRecords(const unsigned char* bytes, std::size_t length);

// How a watch ended.
enum class WatchEnd {
  Stopped,     // the visitor said stop
  FolderGone,  // the folder was deleted, or moved so that the path names another one (or none)
  CannotOpen,  // the folder could not be opened at the start
};

// Watches the folder itself (not its sub-folders) for new, renamed and written files
// with a notification buffer of buffer_bytes, handing every wait to the visitor
// until it says stop. The first wait lasts until a change; each later one as long as
// the visitor's answer allows (0 only collects what has come). Changes go on being
// gathered while the visitor works. The folder is opened for listing, shared with
// readers, writers and deleters, and closed before returning. A handle keeps
// watching a folder that is moved, and a deleted one never wakes again, so after a
// second without changes, and after a failed wait, the watch checks that the path
// still opens the folder it watches, and ends with FolderGone when it does not.
using ChangeVisitor = std::function<WatchNext(const FolderChangeBatch& batch)>;
WatchEnd WatchFolderChanges(const std::wstring& folder, std::size_t buffer_bytes, const ChangeVisitor& visit);

}  // namespace platform
