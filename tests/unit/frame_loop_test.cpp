#include <imgui.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>

#include "app/frame_loop.h"
#include "gui_driver.h"
#include "standin_fixture.h"
#include "ui/dashboard_state.h"
#include "ui/dashboard_style.h"
#include "ui/gui_frame.h"
#include "ui/quarantine_screen.h"
#include "ui/vpn_panel.h"

// A newly shown window is presented every frame for 2 s: the first 17 turns at the idle pace.
constexpr int kShownTurns = 17;

class FrameLoopTest : public StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    TermsPending.store(false);
    VpnPanelOpen = false;
    ResetQuarantineScreenForTest();
    ResetDashboardForTest();
    ResetDashboardStyleForTest();
    gui_ = std::make_unique<GuiDriver>();
  }
  void TearDown() override {
    gui_.reset();
    ResetQuarantineScreenForTest();
    StandinTest::TearDown();
  }

  // Runs the loop for the turns, calling at_turn at each turn's message pump; gives
  // the presentations made in each turn.
  static std::vector<int> PresentsPerTurn(int turns, const std::function<void(int)>& at_turn) {
    std::vector<int> before(turns + 1, 0);
    standin::OnTurn([&](int turn) {
      before[turn] = static_cast<int>(standin::Presents().size());
      if (at_turn) at_turn(turn);
    });
    standin::SetQuitAfterTurns(turns);
    FrameLoop();
    standin::OnTurn(nullptr);
    before[turns] = static_cast<int>(standin::Presents().size());
    std::vector<int> per_turn(turns);
    for (int turn = 0; turn < turns; ++turn) per_turn[turn] = before[turn + 1] - before[turn];
    return per_turn;
  }

  static int CountJournal(const std::string& entry) {
    const auto journal = standin::Journal();
    return static_cast<int>(std::count(journal.begin(), journal.end(), entry));
  }

  std::unique_ptr<GuiDriver> gui_;
};

TEST_F(FrameLoopTest, IdleFramesSkipVerticalBlankThenWaitOnceTheFrameIsTheSame) {
  // Newly shown, the window is presented at the idle pace (Wine drops what comes
  // before it maps the window); after that an unchanged frame is not presented and
  // the loop only waits, a second at a time.
  const std::vector<int> per_turn = PresentsPerTurn(kShownTurns + 8, nullptr);
  EXPECT_EQ(standin::Presents(), std::vector<bool>(kShownTurns, false));  // never at vertical blank
  EXPECT_EQ(standin::Sleeps(), std::vector<uint64_t>(kShownTurns, 120));
  EXPECT_EQ(CountJournal("WaitForMessagesOrWake 1000"), 8);
  for (int turn = kShownTurns; turn < kShownTurns + 8; ++turn) EXPECT_EQ(per_turn[turn], 0) << "turn " << turn;
  EXPECT_TRUE(UiVisible.load());
}

TEST_F(FrameLoopTest, BusyWhileScanning) {
  standin::SetQuitAfterTurns(2);
  ScanActive.store(true);
  FrameLoop();
  EXPECT_EQ(standin::Presents(), std::vector<bool>(2, true));
  EXPECT_EQ(standin::Sleeps(), std::vector<uint64_t>(2, 50));
}

TEST_F(FrameLoopTest, BusyUntilTheOverlayHasFadedTo005ThenIdleUntilItIsGone) {
  // The dashboard fades the overlay out by a tenth per frame; the loop paces by the
  // fade each frame leaves behind, and presents the dimmed dashboard at the idle pace
  // until the last step of the fade is too small to show.
  OverlayShown.store(false);
  OverlayFade.store(0.3f);
  std::vector<bool> busy;
  for (float fade = 0.3f; busy.size() < 60;) {
    fade += (0.0f - fade) * 0.1f;
    busy.push_back(fade > 0.05f);
  }
  // The fade moves a step per frame: the loop does not wait until it is over.
  std::vector<float> fade_at_waits;
  standin::OnGuiWait([&fade_at_waits] { fade_at_waits.push_back(OverlayFade.load()); });
  const std::vector<int> per_turn = PresentsPerTurn(60, nullptr);
  standin::OnGuiWait(nullptr);
  ASSERT_FALSE(fade_at_waits.empty());
  EXPECT_EQ(*std::max_element(fade_at_waits.begin(), fade_at_waits.end()), 0.0f);
  const std::vector<bool> presents = standin::Presents();
  ASSERT_GE(presents.size(), 17u);
  EXPECT_EQ(std::vector<bool>(presents.begin(), presents.begin() + 17), std::vector<bool>(17, true));
  EXPECT_EQ(std::count(presents.begin(), presents.end(), true), 17);
  EXPECT_GT(presents.size(), 17u);  // the faint end of the fade is still drawn
  for (int turn = 0; turn < 60; ++turn) {
    if (busy[turn]) EXPECT_EQ(per_turn[turn], 1) << "turn " << turn;
  }
  for (int turn = 50; turn < 60; ++turn) EXPECT_EQ(per_turn[turn], 0) << "turn " << turn;
  EXPECT_EQ(OverlayFade.load(), 0.0f);
}

TEST_F(FrameLoopTest, HiddenWindowDrawsNothingAndWakesOncePerSecond) {
  standin::SetQuitAfterTurns(4);
  standin::SetShownOnTurn([](int turn) { return turn == 0; });
  FrameLoop();
  EXPECT_EQ(standin::Presents().size(), 1u);
  EXPECT_EQ(CountJournal("WaitForMessages 1000"), 3);
  // A line while hidden does not wake it: the hidden wait has no wake.
  EXPECT_EQ(CountJournal("WaitForMessagesOrWake 1000"), 0);
  EXPECT_FALSE(UiVisible.load());
}

namespace {
constexpr int kChangeTurn = kShownTurns + 3;  // the loop waits by then
constexpr int kTurns = kChangeTurn + 8;

struct ChangeCase {
  const char* what;
  std::function<void(GuiDriver&)> change;  // made at the pump of kChangeTurn
  bool presented;                          // within two turns of the change
};
void PrintTo(const ChangeCase& row, std::ostream* out) { *out << row.what; }

void MoveMouseTo(GuiDriver& gui, const std::string& label) {
  ImVec2 min, max;
  ASSERT_TRUE(gui.RectOf(label, min, max)) << label;
  ImGui::GetIO().MousePos = ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2);
}

const ChangeCase kChanges[] = {
    {"a new activity line", [](GuiDriver&) { AppendActivity(L"[SCAN] Downloads: 1 file checked"); }, true},
    {"a status sentence", [](GuiDriver&) { UpdateStatus(L"A file needs review.", L"C:\\x.exe"); }, true},
    {"the status word, with no line", [](GuiDriver&) { ThreatState.store(1); }, true},
    {"a run counter", [](GuiDriver&) { RunCounters.scanned.fetch_add(1); }, true},
    {"the held count", [](GuiDriver&) { HeldCount.fetch_add(1); }, true},
    // Sampled at most every 2 s, so shown on the first settled wake after that.
    {"the CPU figure", [](GuiDriver&) { standin::SetCpuPercent(37.0); }, true},
    {"the GPU figure", [](GuiDriver&) { standin::SetGpuPercent(12.0); }, true},
    {"the mouse onto a button", [](GuiDriver& gui) { MoveMouseTo(gui, "Pin to taskbar"); }, true},
    {"a press on a button",
     [](GuiDriver& gui) {
       MoveMouseTo(gui, "Pin to taskbar");
       ImGui::GetIO().MouseDown[0] = true;
     },
     true},
    {"the window asks to be drawn again (uncovered)", [](GuiDriver&) { standin::RequestRepaint(); }, true},
    // The fingerprint is of what is drawn: input that changes nothing draws nothing.
    {"the mouse onto the empty backdrop", [](GuiDriver&) { ImGui::GetIO().MousePos = ImVec2(2, 660); }, false},
};
}  // namespace

class SettledFrameLoopTest : public FrameLoopTest, public ::testing::WithParamInterface<ChangeCase> {
 protected:
  void SetUp() override {
    FrameLoopTest::SetUp();
    OpenCpuSampler();
    gui_->Frame();  // learns where the buttons are
  }
};

TEST_P(SettledFrameLoopTest, PresentsOnlyWhatChanged) {
  const ChangeCase& row = GetParam();
  const std::vector<int> per_turn = PresentsPerTurn(kTurns, [&](int turn) {
    if (turn == kChangeTurn) row.change(*gui_);
  });
  for (int turn = kShownTurns; turn < kChangeTurn; ++turn) EXPECT_EQ(per_turn[turn], 0) << "settled, turn " << turn;
  const int shown = per_turn[kChangeTurn] + per_turn[kChangeTurn + 1] + per_turn[kChangeTurn + 2];
  EXPECT_EQ(shown > 0, row.presented);
  for (int turn = kTurns - 4; turn < kTurns; ++turn) EXPECT_EQ(per_turn[turn], 0) << "settled again, turn " << turn;
  // None of these is a scan: nothing waits for vertical blank.
  const std::vector<bool> presents = standin::Presents();
  EXPECT_EQ(std::count(presents.begin(), presents.end(), true), 0);
}

INSTANTIATE_TEST_SUITE_P(Changes, SettledFrameLoopTest, ::testing::ValuesIn(kChanges));

TEST_F(FrameLoopTest, TheWindowShownAgainIsPresentedThoughItsFrameIsTheSame) {
  // Hidden on two turns after it settled: nothing changed meanwhile, but the window's
  // content is gone, and Wine maps it again some time after it is shown.
  constexpr int kHidden = kShownTurns + 3;
  constexpr int kAgain = kHidden + 2;
  standin::SetShownOnTurn([](int turn) { return turn < kHidden || turn >= kAgain; });
  const std::vector<int> per_turn = PresentsPerTurn(kAgain + kShownTurns + 4, nullptr);
  for (int turn = kShownTurns; turn < kAgain; ++turn) EXPECT_EQ(per_turn[turn], 0) << "turn " << turn;
  for (int turn = kAgain; turn < kAgain + kShownTurns; ++turn) EXPECT_EQ(per_turn[turn], 1) << "turn " << turn;
  for (int turn = kAgain + kShownTurns; turn < kAgain + kShownTurns + 4; ++turn) {
    EXPECT_EQ(per_turn[turn], 0) << "turn " << turn;
  }
}

TEST_F(FrameLoopTest, AScanStartingAfterTheDashboardSettledIsPresentedEveryFrame) {
  constexpr int kScan = kShownTurns + 3;
  const std::vector<int> per_turn = PresentsPerTurn(kScan + 6, [](int turn) {
    if (turn == kScan) BeginVisibleScan();
  });
  for (int turn = kShownTurns; turn < kScan; ++turn) EXPECT_EQ(per_turn[turn], 0) << "turn " << turn;
  for (int turn = kScan; turn < kScan + 6; ++turn) EXPECT_EQ(per_turn[turn], 1) << "turn " << turn;
  const std::vector<bool> presents = standin::Presents();
  EXPECT_EQ(std::count(presents.begin(), presents.end(), true), 6);
}

TEST_F(FrameLoopTest, TheQuarantineScreensReadingIsPresentedWhenItEndsThoughNothingWakesTheLoop) {
  // The screen reads the folder on a step of its own, which ends with no line: the
  // loop keeps the idle pace meanwhile instead of waiting a second at a time.
  int now = 0;
  std::vector<int> wait_turns;
  standin::OnGuiWait([&] { wait_turns.push_back(now); });
  constexpr int kOpen = kShownTurns + 3;
  constexpr int kRead = kOpen + 5;
  const std::vector<int> per_turn = PresentsPerTurn(kRead + 6, [&now](int turn) {
    now = turn;
    if (turn == kOpen) OpenQuarantineScreen();
    if (turn == kRead) {
      const auto threads = standin::StartedThreads();
      ASSERT_EQ(threads.back().name, L"quarantine-list");
      threads.back().body();  // the reading ends, as its thread would
    }
  });
  standin::OnGuiWait(nullptr);
  EXPECT_EQ(per_turn[kOpen], 1);
  for (int turn = kOpen + 2; turn < kRead; ++turn) EXPECT_EQ(per_turn[turn], 0) << "turn " << turn;
  EXPECT_EQ(per_turn[kRead], 1);
  EXPECT_FALSE(QuarantineScreenBusy());
  for (int turn : wait_turns) EXPECT_TRUE(turn < kOpen || turn > kRead) << "waited on turn " << turn;
  EXPECT_EQ(wait_turns.back(), kRead + 5);  // and settles again
}

TEST_F(FrameLoopTest, ALineAppendedDuringTheWaitEndsItAndIsPresentedAtOnce) {
  // Another thread's line while the settled loop waits: the wait ends early, the
  // next frame presents the line; a burst of 300 lines is one wake, one frame.
  int waits = 0;
  standin::OnGuiWait([&waits] {
    if (++waits != 4) return;
    for (int i = 0; i < 300; ++i) AppendActivity(L"[SCAN] Downloads: file " + std::to_wstring(i));
  });
  PresentsPerTurn(kShownTurns + 12, nullptr);
  standin::OnGuiWait(nullptr);
  EXPECT_GE(standin::GuiWakes(), 300);
  const std::vector<std::string> journal = standin::Journal();
  const auto woken = std::find(journal.begin(), journal.end(), "WaitForMessagesOrWake 1000 woken");
  ASSERT_NE(woken, journal.end());
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "WaitForMessagesOrWake 1000 woken"), 1);
  // The next thing the loop does is present it, then the idle pace, then wait again.
  std::vector<std::string> after;
  for (auto entry = woken + 1; entry != journal.end(); ++entry) {
    if (entry->rfind("Present", 0) == 0 || entry->rfind("Sleep", 0) == 0 || entry->rfind("Wait", 0) == 0) {
      after.push_back(*entry);
    }
  }
  ASSERT_GE(after.size(), 3u);
  EXPECT_EQ(after[0], "Present vsync=0");
  EXPECT_EQ(after[1], "Sleep 120");
  EXPECT_EQ(after.back(), "WaitForMessagesOrWake 1000");
  EXPECT_LE(std::count(after.begin(), after.end(), "Present vsync=0"), 2);
}

TEST_F(FrameLoopTest, AStreamOfLinesIsPresentedAtTheIdlePaceNotPerLine) {
  // Lines arriving all the time (a busy watch) wake every wait and change every frame:
  // the 120 ms after each presentation still holds the loop to about 8 frames a second.
  int line = 0;
  const auto some_lines = [&line] {
    for (int i = 0; i < 10; ++i) AppendActivity(L"[SCAN] line " + std::to_wstring(++line));
  };
  standin::OnGuiWait(some_lines);
  standin::OnSleep([&some_lines](uint64_t) { some_lines(); });
  const uint64_t start = standin::Now();
  PresentsPerTurn(40, nullptr);
  standin::OnGuiWait(nullptr);
  standin::OnSleep(nullptr);
  const uint64_t elapsed = standin::Now() - start;
  const std::size_t presents = standin::Presents().size();
  EXPECT_GE(presents, 20u);
  EXPECT_LE(presents * 120, elapsed);
}

TEST_F(FrameLoopTest, TheFingerprintFollowsWhatIsDrawn) {
  const auto print_of = [](const char* shown, ImVec2 at, float alpha) {
    DrawGuiFrame([&] {
      ImGui::PushStyleVar(ImGuiStyleVar_Alpha, alpha);
      ImGui::SetNextWindowPos(at);
      ImGui::Begin("figures", nullptr, ImGuiWindowFlags_NoSavedSettings);
      ImGui::TextUnformatted(shown);
      ImGui::End();
      ImGui::PopStyleVar();
    });
    return DrawnFrameFingerprint();
  };
  // The library fits a new window to its content over its first frames.
  for (int i = 0; i < 3; ++i) print_of("CPU  3%", ImVec2(10, 10), 1.0f);
  const uint64_t settled = print_of("CPU  3%", ImVec2(10, 10), 1.0f);
  EXPECT_EQ(print_of("CPU  3%", ImVec2(10, 10), 1.0f), settled);
  EXPECT_NE(print_of("CPU  4%", ImVec2(10, 10), 1.0f), settled);  // one glyph
  EXPECT_NE(print_of("CPU  3%", ImVec2(11, 10), 1.0f), settled);  // one pixel to the right
  EXPECT_NE(print_of("CPU  3%", ImVec2(10, 10), 0.99f), settled);  // a shade fainter
  EXPECT_EQ(print_of("CPU  3%", ImVec2(10, 10), 1.0f), settled);
}

TEST_F(FrameLoopTest, FaultInTheDashboardIsLoggedAndTheFrameCompletes) {
  DrawGuiFrame([] {
    ImGui::Begin("left open");
    ImGui::BeginChild("child");
    throw std::runtime_error("bad widget");
  });
  EXPECT_EQ(ActivityLines(), std::vector<std::wstring>{L"[FAULT] gui-frame recovered: bad widget"});
  ASSERT_NE(ImGui::GetDrawData(), nullptr);
  EXPECT_TRUE(ImGui::GetDrawData()->Valid);

  // The next frame draws normally.
  DrawGuiFrame([] {
    ImGui::Begin("fine");
    ImGui::TextUnformatted("ok");
    ImGui::End();
  });
  EXPECT_EQ(ActivityLines().size(), 1u);
}

TEST_F(FrameLoopTest, TheBuiltInFontDrawsTheEmDash) {
  // The program's own lines use the em dash; the font must not fall back to "?".
  const ImFontGlyph* dash = ImGui::GetIO().Fonts->Fonts[0]->FindGlyphNoFallback(0x2014);
  ASSERT_NE(dash, nullptr);
  EXPECT_GT(dash->AdvanceX, 0.0f);
}
