#pragma once
// The files the Downloads watch has been told of and not judged yet. Each is judged
// once its writer has had the settle delay since the file's last change, in the order
// of those changes, so that a burst does not pay the delay once per file.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>

// Far more than a burst of downloads; a flood of names beyond it is not queued one by
// one (the watch lists the folder instead).
constexpr std::size_t kDownloadQueueLimit = 4096;

struct DownloadQueue {
  // Every change in arrival order; an entry older than its file's last change is stale.
  std::deque<std::pair<std::wstring, uint64_t>> changes;
  std::unordered_map<std::wstring, uint64_t> last_change_ms;  // by path, the files waiting
};

// Notes a change of the file at `now`: a file already waiting waits again from now.
// False when the queue is full and the file was not waiting.
bool NoteDownloadChange(DownloadQueue& queue, const std::wstring& path, uint64_t now);

// The file that changed first among those whose last change is settle_ms or more ago,
// taken off the queue.
std::optional<std::wstring> TakeSettledDownload(DownloadQueue& queue, uint64_t now, uint64_t settle_ms);

// Milliseconds until the next file has settled (0 when one has); nothing when none waits.
std::optional<uint64_t> TimeUntilSettled(DownloadQueue& queue, uint64_t now, uint64_t settle_ms);

bool DownloadQueueIsEmpty(const DownloadQueue& queue);
