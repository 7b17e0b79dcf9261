#pragma once
// Real-time protection of the user's Downloads folder.
#include <cstddef>
#include <string>

#include "platform/folder_changes.h"

// Large enough for a burst of downloads with long names; the watch goes on reading
// changes between the files it judges, and when a burst overflows it all the same,
// the watch lists the folder itself.
constexpr std::size_t kDownloadsBufferBytes = 65536;
constexpr uint32_t kDownloadSettleMs = 400;

// The "downloads-watch" worker: scans every file added, written or renamed into the
// Downloads folder (not its sub-folders) once it is complete and its writer has had
// the settle delay since the file's last change; files are judged in the order of
// their changes, and a file whose delay has passed is judged at once. While the
// processor is at 85 % or more, judging waits, for 5 s at most. Changes that could not
// be read (an overflow, a failed wait, a watch begun again after the folder went
// away) send the watch through the folder: every file whose stamp differs from the
// scan index is queued. A Downloads folder that is deleted, moved away or cannot be
// opened is watched again once it is there. Returns when AppRunning is cleared (or
// there is no profile).
void WatchDownloads();
