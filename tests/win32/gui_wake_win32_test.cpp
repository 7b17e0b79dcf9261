// The settled dashboard's wait: it must end when another thread has something to
// show, or when a message waits, and otherwise last its whole time.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "platform/gui.h"
#include "platform/win32/window.h"

namespace {
class GuiWakeWin32 : public ::testing::Test {
 protected:
  void SetUp() override { Drain(); }
  void TearDown() override { Drain(); }

  // Nothing left over from an earlier test: no wake pending, no message queued.
  static void Drain() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    platform::GuiWaitForMessagesOrWake(0);
  }

  // Milliseconds the wait took, and whether it ended before its time.
  static uint64_t TimedWait(uint32_t timeout_ms, bool& early) {
    const uint64_t start = GetTickCount64();
    early = platform::GuiWaitForMessagesOrWake(timeout_ms);
    return GetTickCount64() - start;
  }
};
}  // namespace

TEST_F(GuiWakeWin32, AWaitWithNothingToDoLastsItsWholeTime) {
  // On a display the window system may post a message of its own at any moment, and
  // a wait that a real message ended is right to end: such a wait is tried again.
  // One that ended early with nothing queued is the fault.
  for (int attempt = 0; attempt < 5; ++attempt) {
    bool early = true;
    const uint64_t took = TimedWait(300, early);
    MSG message;
    if (early && PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) {
      Drain();
      continue;
    }
    EXPECT_GE(took, 250u);
    EXPECT_FALSE(early);
    return;
  }
  GTEST_SKIP() << "the window system kept posting messages";
}

TEST_F(GuiWakeWin32, AWakeFromAnotherThreadEndsTheWaitEarly) {
  std::thread waker([] {
    Sleep(100);
    platform::GuiWake();
  });
  bool early = false;
  const uint64_t took = TimedWait(5000, early);
  waker.join();
  EXPECT_TRUE(early);
  EXPECT_LT(took, 2000u);
}

TEST_F(GuiWakeWin32, ABurstOfWakesEndsOneWaitAndTheNextLastsItsTime) {
  // 300 activity lines between two frames are one frame's work, not 300.
  std::thread waker([] {
    for (int i = 0; i < 300; ++i) platform::GuiWake();
  });
  waker.join();
  bool early = false;
  EXPECT_LT(TimedWait(5000, early), 2000u);
  EXPECT_TRUE(early);
  EXPECT_GE(TimedWait(300, early), 250u);
  EXPECT_FALSE(early);
}

TEST_F(GuiWakeWin32, AWakeAfterTheWaitEndedIsNotLost) {
  // A wake that comes while the loop builds its frame must end the next wait.
  platform::GuiWake();
  bool early = false;
  TimedWait(5000, early);
  ASSERT_TRUE(early);
  platform::GuiWake();
  EXPECT_LT(TimedWait(5000, early), 2000u);
  EXPECT_TRUE(early);
}

TEST_F(GuiWakeWin32, AMessageAlreadySeenButStillQueuedEndsTheWait) {
  // The pump stops after a button press, leaving the release queued: the wait must
  // not sleep on it.
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP + 7, 0, 0));
  MSG message;
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE));
  bool early = false;
  EXPECT_LT(TimedWait(5000, early), 2000u);
  EXPECT_TRUE(early);
}

TEST_F(GuiWakeWin32, APaintedWindowAsksToBeDrawnAgainOnce) {
  if (!platform::GuiCreateWindow()) GTEST_SKIP() << "no window can be made here (no display)";
  const HWND window = platform::win32::MainWindow();
  ShowWindow(window, SW_SHOWNA);
  UpdateWindow(window);
  platform::GuiTakeRepaintRequest();  // the first paint on showing
  ASSERT_TRUE(InvalidateRect(window, nullptr, FALSE));
  UpdateWindow(window);  // WM_PAINT, as an uncovered window gets it
  EXPECT_TRUE(platform::GuiTakeRepaintRequest());
  EXPECT_FALSE(platform::GuiTakeRepaintRequest());
  // Painted means validated: no WM_PAINT comes again and again.
  EXPECT_FALSE(GetUpdateRect(window, nullptr, FALSE));
  platform::GuiDestroyWindow();
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
  }
  platform::GuiUnregisterClass();
}
