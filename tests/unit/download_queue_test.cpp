// The queue of changed downloads: order of last changes, settle delays, the bound.
#include <gtest/gtest.h>

#include "scan/download_queue.h"

namespace {

TEST(DownloadQueueTest, FilesSettleInTheOrderOfTheirLastChange) {
  DownloadQueue queue;
  EXPECT_FALSE(TimeUntilSettled(queue, 0, 400).has_value());
  NoteDownloadChange(queue, L"a", 1000);
  NoteDownloadChange(queue, L"b", 1010);
  NoteDownloadChange(queue, L"a", 1010);  // two records of one change
  NoteDownloadChange(queue, L"c", 1020);
  NoteDownloadChange(queue, L"a", 1100);  // written again: waits from here, behind c

  EXPECT_EQ(TimeUntilSettled(queue, 1010, 400), std::optional<uint64_t>(400));
  EXPECT_FALSE(TakeSettledDownload(queue, 1409, 400).has_value());
  EXPECT_EQ(TakeSettledDownload(queue, 1410, 400), std::optional<std::wstring>(L"b"));
  EXPECT_EQ(TimeUntilSettled(queue, 1410, 400), std::optional<uint64_t>(10));
  // Long past every delay, they come one by one in order, each once.
  EXPECT_EQ(TakeSettledDownload(queue, 9000, 400), std::optional<std::wstring>(L"c"));
  EXPECT_EQ(TakeSettledDownload(queue, 9000, 400), std::optional<std::wstring>(L"a"));
  EXPECT_FALSE(TakeSettledDownload(queue, 9000, 400).has_value());
  EXPECT_TRUE(DownloadQueueIsEmpty(queue));
  EXPECT_TRUE(queue.changes.empty());
}

TEST(DownloadQueueTest, AFloodOfNamesStopsAtTheBoundButKnownNamesStillMove) {
  DownloadQueue queue;
  for (std::size_t i = 0; i < kDownloadQueueLimit; ++i) EXPECT_TRUE(NoteDownloadChange(queue, std::to_wstring(i), 5));
  EXPECT_FALSE(NoteDownloadChange(queue, L"one too many", 6));
  EXPECT_TRUE(NoteDownloadChange(queue, L"0", 7));  // already waiting: moved, not added
  EXPECT_EQ(queue.last_change_ms.size(), kDownloadQueueLimit);
  EXPECT_EQ(TakeSettledDownload(queue, 405, 400), std::optional<std::wstring>(L"1"));
}

}  // namespace
