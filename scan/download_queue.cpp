/*
 * Pending downloads are kept two ways: a deque of every change in arrival order, and a map of each
 * file's latest change time. Superseded deque entries are not removed when a file changes again;
 * they are skipped at the front before each take or wait query.
 */
#include "scan/download_queue.h"

namespace {
// Drops the entries made stale by a later change of their file.
void DropStaleFront(DownloadQueue& queue) {
  while (!queue.changes.empty()) {
    const auto& [path, at] = queue.changes.front();
    const auto found = queue.last_change_ms.find(path);
    // The front is current only when its time matches the map; a mismatch or a missing path means
    // a later change or a take made it stale.
    if (found != queue.last_change_ms.end() && found->second == at) return;
    queue.changes.pop_front();
  }
}
}  // namespace

bool NoteDownloadChange(DownloadQueue& queue, const std::wstring& path, uint64_t now) {
  const auto found = queue.last_change_ms.find(path);
  if (found == queue.last_change_ms.end()) {
    if (queue.last_change_ms.size() >= kDownloadQueueLimit) return false;
    queue.last_change_ms.emplace(path, now);
  } else {
    // Returning here adds no duplicate entry to the deque.
    if (found->second == now) return true;  // one more record of the same change
    found->second = now;
  }
  queue.changes.emplace_back(path, now);
  return true;
}

std::optional<std::wstring> TakeSettledDownload(DownloadQueue& queue, uint64_t now, uint64_t settle_ms) {
  DropStaleFront(queue);
  // With the front changed at 1000, settle_ms 500 and now 1300, only 300 ms have passed, so
  // nothing is taken.
  if (queue.changes.empty() || now - queue.changes.front().second < settle_ms) return std::nullopt;
  std::wstring path = std::move(queue.changes.front().first);
  queue.changes.pop_front();
  queue.last_change_ms.erase(path);
  return path;
}

std::optional<uint64_t> TimeUntilSettled(DownloadQueue& queue, uint64_t now, uint64_t settle_ms) {
  DropStaleFront(queue);
  if (queue.changes.empty()) return std::nullopt;
  const uint64_t waited = now - queue.changes.front().second;
  return waited >= settle_ms ? 0 : settle_ms - waited;
}

bool DownloadQueueIsEmpty(const DownloadQueue& queue) { return queue.last_change_ms.empty(); }
