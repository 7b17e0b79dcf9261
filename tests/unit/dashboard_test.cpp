/*
 * Drives the dashboard through GuiDriver frames and clicks: the terms gate, the status words, the
 * scan overlay, the VPN panel, pin-to-taskbar, the restart card, the tray and the layout. After
 * each step the tests check the shared globals and what the standin layer recorded: started
 * threads, program starts, shell calls, shortcuts, notices, questions, balloons and journal
 * entries. Every test starts from the idle state that DashboardTest::SetUp writes into those
 * globals. After changing a global, a test draws a frame before it asks what is shown, clicked or
 * where a part sits.
 */
#include "app/core/scan_state.h"
#include "app/core/tray_balloon.h"
#include "gui_driver.h"
#include "platform/gui.h"
#include "platform/tray.h"
#include "standin_fixture.h"
#include "ui/dashboard.h"
#include "ui/dashboard_state.h"
#include "ui/dashboard_style.h"
#include "ui/taskbar_pin.h"
#include "ui/vpn_panel.h"
#include "ui/window_events.h"

// Fixture shared by the dashboard and tray tests. Each test gets freshly reset globals, a created
// window with its tray icon, and its own GuiDriver built over them.
class DashboardTest : public StandinTest {
 protected:
  // The base SetUp runs first, then both reset helpers, and only then the individual values below.
  // A later line therefore overrides whatever the reset helpers left.
  void SetUp() override {
    StandinTest::SetUp();
    ResetDashboardForTest();
    ResetDashboardStyleForTest();
    // The scan, overlay, threat, restart and boot flags are atomics, so they are set with store.
    // TermsPending false means the dashboard is drawn rather than the terms page.
    ScanProgress.store(0.0f);
    ScanStopRequested.store(false);
    OverlayShown.store(false);
    ThreatState.store(0);
    RestartPromptPending.store(false);
    BootFilesIntact.store(true);
    // The VPN starts closed and disconnected, with an empty status and the first country. LastSpot
    // 0 is the value the connect test expects to change once a spot is picked.
    VpnPanelOpen = false;
    VpnConnected = false;
    VpnStatusText.clear();
    VpnCountryIndex = 0;
    LastSpot = 0;
    // A workstation profile makes the dashboard offer the VPN button. The server tests flip this
    // flag.
    OsProfile.IsWorkstation = true;
    TermsPending.store(false);
    // The paths are built from DataDir here, without InitPaths. The matching host folder under
    // drive_c_ is created so the terms and admin-preference files can be written during a test.
    DataDir = L"C:\\KestruneAV";
    TermsPath = DataDir + L"\\terms_accepted.txt";
    AdminPreferencePath = DataDir + L"\\admin_preference.txt";
    std::filesystem::create_directories(drive_c_ / "KestruneAV");
    // The event handler is installed before the window and the tray icon exist, and the GuiDriver
    // is made only after both exist.
    platform::GuiSetEventHandler(HandleGuiEvent);
    platform::GuiCreateWindow();
    platform::TrayAddIcon();
    gui_ = std::make_unique<GuiDriver>();
  }
  void TearDown() override {
    // The driver is released before the base TearDown runs.
    gui_.reset();
    StandinTest::TearDown();
  }
  // Draws count frames in a row, for fades and scrolling that settle over several frames.
  void Frames(int count) {
    for (int i = 0; i < count; ++i) gui_->Frame();
  }
  std::unique_ptr<GuiDriver> gui_;
};

// The terms page needs both boxes ticked. Clicking Accept with no tick or with one tick leaves
// TermsPending set and writes no file.
TEST_F(DashboardTest, TermsMustBeTickedTwiceBeforeAccepting) {
  TermsPending.store(true);
  // The window title is read from the text that Frame returns. The Quick Scan button stays hidden
  // while the terms are pending.
  EXPECT_TRUE(gui_->Frame().find("Kestrune AV \xE2\x80\x94 Terms") != std::string::npos);
  EXPECT_TRUE(gui_->Shows("If the app has any issues, send an email to support@kestrune.invalid."));
  EXPECT_FALSE(gui_->HasWidget("Quick Scan"));

  ASSERT_TRUE(gui_->Click("Accept and continue"));
  EXPECT_TRUE(TermsPending.load());
  // One tick is still not enough: TermsPending stays set and the terms file does not exist yet.
  ASSERT_TRUE(gui_->Click("I will not sell this app or edit its code."));
  ASSERT_TRUE(gui_->Click("Accept and continue"));
  EXPECT_TRUE(TermsPending.load());
  EXPECT_FALSE(std::filesystem::exists(drive_c_ / "KestruneAV" / "terms_accepted.txt"));

  // With the second tick, Accept clears the pending flag. HostBytes then reads the file behind
  // TermsPath, which holds exactly "yes".
  ASSERT_TRUE(gui_->Click("I can contact support@kestrune.invalid if something is wrong."));
  ASSERT_TRUE(gui_->Click("Accept and continue"));
  EXPECT_FALSE(TermsPending.load());
  EXPECT_EQ(HostBytes(TermsPath), "yes");
  // The admin question follows the acceptance at once; No is saved.
  ASSERT_EQ(standin::Questions().size(), 1u);
  // rfind(prefix, 0) == 0 is a prefix test: the question must begin with the admin text, and
  // whatever follows it is not checked.
  EXPECT_EQ(standin::Questions()[0].rfind(L"Kestrune Admin Mode: First run: enable Admin Mode?", 0), 0u);
  EXPECT_EQ(HostBytes(AdminPreferencePath), "no");
  // One frame after acceptance the dashboard and its action buttons are drawn.
  gui_->Frame();
  EXPECT_TRUE(gui_->HasWidget("Quick Scan"));
}

// The cases map threat values to a status word and a hero sentence. ThreatState 2 and 7 both read
// as a contained threat. An active scan changes only the word, to Scanning, while the sentence
// still follows ThreatState.
TEST_F(DashboardTest, StatusWordAndHeroSentence) {
  const struct {
    bool scanning;
    int threat;
    const char* word;
    const char* sentence;
  } cases[] = {
      {false, 0, "Protected", "No active threat"},
      {false, 1, "Needs review", "A file needs review"},
      {false, 2, "Threat found", "A threat was contained"},
      {false, 7, "Threat found", "A threat was contained"},
      {true, 2, "Scanning", "A threat was contained"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    ScanActive.store(c.scanning);
    ThreatState.store(c.threat);
    ScanStartTick = 0;
    EXPECT_STREQ(StatusWord(), c.word);
    EXPECT_STREQ(ThreatSentence(), c.sentence);
    // Only the idle cases are drawn and checked on screen. The scanning case checks the two
    // functions alone.
    if (!c.scanning) {
      gui_->Frame();
      EXPECT_TRUE(gui_->Shows(c.word));
      EXPECT_TRUE(gui_->Shows(c.sentence));
    }
  }
}

// Every value that BeginVisibleScan must clear is preloaded with a non-default value first. Each
// expectation below therefore proves a reset rather than an untouched default.
TEST_F(DashboardTest, VisibleScanResetsEverything) {
  ScanProgress.store(0.7f);
  WalkedFileCount.store(99);
  ScanStopRequested.store(true);
  BatchNoticeShown.store(true);
  WarningNoticeShown.store(true);
  ThreatState.store(2);
  ShownProgress = 0.7f;
  BeginVisibleScan();
  EXPECT_TRUE(ScanActive.load());
  EXPECT_EQ(ScanProgress.load(), 0.0f);
  EXPECT_EQ(WalkedFileCount.load(), 0u);
  EXPECT_FALSE(ScanStopRequested.load());
  EXPECT_FALSE(BatchNoticeShown.load());
  EXPECT_FALSE(WarningNoticeShown.load());
  EXPECT_EQ(ThreatState.load(), 0);
  EXPECT_EQ(ShownProgress, 0.0f);
  EXPECT_EQ(LastProgress, 0.0f);
  // A visible scan also raises the overlay. It stamps ScanStartTick and LastProgressTick with the
  // current tick, and these are the bases for the stall limit and the one-minute limit.
  EXPECT_TRUE(OverlayShown.load());
  EXPECT_EQ(ScanStartTick, standin::Now());
  EXPECT_EQ(LastProgressTick, standin::Now());
}

// The stall limit is 5000 ticks without real progress: at 4999 ticks the scan is still shown, and
// one tick later it ends.
TEST_F(DashboardTest, StalledProgressEndsTheDisplayOnly) {
  BeginVisibleScan();
  gui_->Frame();  // progress shown as at least 5 %
  // The 5 % floor is written back into ScanProgress itself, not only drawn, so the next change is
  // measured from 0.05.
  EXPECT_FLOAT_EQ(ScanProgress.load(), 0.05f);
  standin::AdvanceClock(4999);
  ScanProgress.store(0.053f);  // within 0.004: not progress
  gui_->Frame();
  EXPECT_TRUE(ScanActive.load());
  standin::AdvanceClock(1);
  gui_->Frame();
  // A stall ends only the display. Progress jumps to 1.0 and the overlay closes, but
  // ScanStopRequested stays false, unlike the one-minute stop below.
  EXPECT_FALSE(ScanActive.load());
  EXPECT_FALSE(OverlayShown.load());
  EXPECT_EQ(ScanProgress.load(), 1.0f);
  EXPECT_FALSE(ScanStopRequested.load());
  EXPECT_EQ(ActivityLines(), std::vector<std::wstring>{
                                 L"[SCAN] Progress stalled \u2014 finished the screen. Scan continues in the background."});
}

// The loop draws fifteen frames at seconds 0, 4, ..., 56. Each frame moves progress by 0.04, far
// above the 0.004 margin. After the loop the clock stands at 15 x 4000 = 60000 ticks.
TEST_F(DashboardTest, VisibleScanStopsAfterOneMinute) {
  BeginVisibleScan();
  for (int second = 0; second < 60; second += 4) {
    ScanProgress.store(0.06f + 0.01f * second);  // keeps moving, so never stalled
    gui_->Frame();
    EXPECT_TRUE(ScanActive.load()) << second;
    standin::AdvanceClock(4000);
  }
  ScanProgress.store(0.9f);
  // At 60000 ticks the next frame ends the visible scan. Unlike a stall, it sets
  // ScanStopRequested, so the walk itself is told to stop.
  gui_->Frame();
  EXPECT_FALSE(ScanActive.load());
  EXPECT_TRUE(ScanStopRequested.load());
  EXPECT_EQ(ActivityLines(), std::vector<std::wstring>{L"[SCAN] Stopped after 1 minute. Remaining folders skipped."});
}

// Seventy frames are enough for the fade to reach exactly 1.0, and then exactly 0.0 after the
// overlay is dropped. The action buttons return only once the fade is back at zero.
TEST_F(DashboardTest, OverlayFadesInAndOutCompletely) {
  BeginVisibleScan();
  Frames(70);
  EXPECT_EQ(OverlayFade.load(), 1.0f);
  EXPECT_TRUE(gui_->Shows("Scanning this device"));
  EXPECT_FALSE(gui_->HasWidget("Quick Scan"));  // nothing else drawn behind a full overlay
  OverlayShown.store(false);
  Frames(70);
  EXPECT_EQ(OverlayFade.load(), 0.0f);
  EXPECT_TRUE(gui_->HasWidget("Quick Scan"));
}

// The scan finishes during the fade-in: progress 1.0 with ScanActive false brings up the completed
// card with the threat word and 100 %.
TEST_F(DashboardTest, ClosingTheOverlayAfterAFinishedScanClearsTheThreat) {
  BeginVisibleScan();
  Frames(3);
  ThreatState.store(2);
  ScanProgress.store(1.0f);
  ScanActive.store(false);
  Frames(70);
  EXPECT_TRUE(gui_->Shows("Scan complete"));
  EXPECT_TRUE(gui_->Shows("Threat found"));
  EXPECT_TRUE(gui_->Shows("Progress  100%"));
  // The "##scanback" suffix is an ImGui ID part, so the button reads X. Closing the card clears
  // both ThreatState and ScanProgress, and after the fade-out the hero reads Protected again.
  ASSERT_TRUE(gui_->Click("X##scanback"));
  EXPECT_FALSE(OverlayShown.load());
  EXPECT_EQ(ThreatState.load(), 0);
  EXPECT_EQ(ScanProgress.load(), 0.0f);
  Frames(70);
  EXPECT_TRUE(gui_->Shows("No active threat"));
  EXPECT_TRUE(gui_->Shows("Protected"));
}

// The Held figure adds files still being isolated: HeldCount 2 plus IsolationInFlight 1 gives Held
// 3. The rail also shows the scanned count and a GPU figure.
TEST_F(DashboardTest, RailShowsAdminStateAndCounters) {
  RunCounters.scanned = 12;
  HeldCount = 2;
  IsolationInFlight = 1;
  gui_->Frame();
  EXPECT_TRUE(gui_->HasWidget("Enable Admin"));
  EXPECT_TRUE(gui_->Shows("Off"));
  EXPECT_TRUE(gui_->Shows("Scan 12"));
  EXPECT_TRUE(gui_->Shows("Held 3"));
  EXPECT_TRUE(gui_->Shows("GPU  0%"));
  // In admin mode the Enable Admin button is removed and the admin state reads On.
  AdminMode = true;
  gui_->Frame();
  EXPECT_FALSE(gui_->HasWidget("Enable Admin"));
  EXPECT_TRUE(gui_->Shows("On"));
}

// On a server product the VPN button is replaced by a line carrying the OS profile text. That text
// is copied into the profile's fixed buffer with snprintf.
TEST_F(DashboardTest, VpnEntryByProductType) {
  OsProfile.IsWorkstation = false;
  snprintf(OsProfile.OsProfileText, sizeof OsProfile.OsProfileText, "Windows Server  build 20348");
  gui_->Frame();
  EXPECT_TRUE(gui_->Shows("VPN off (Windows Server  build 20348)"));
  EXPECT_FALSE(gui_->HasWidget("VPN"));

  OsProfile.IsWorkstation = true;
  gui_->Frame();
  // On a workstation the VPN button opens the panel with its country prompt, and the action column
  // is hidden until Back is clicked.
  ASSERT_TRUE(gui_->Click("VPN"));
  gui_->Frame();
  EXPECT_TRUE(VpnPanelOpen);
  EXPECT_EQ(VpnStatusText, L"Choose a country");
  EXPECT_FALSE(gui_->HasWidget("Quick Scan"));
  ASSERT_TRUE(gui_->Click("Back"));
  gui_->Frame();
  EXPECT_TRUE(gui_->HasWidget("Quick Scan"));
}

// Done connect first picks a spot, which moves LastSpot off 0. It then starts rasdial from
// System32 with its quoted path and an entry name built from the country at index 4, runs it
// hidden, and closes the panel.
TEST_F(DashboardTest, DoneConnectPicksASpotFirstThenDialsTheCountrysEntry) {
  VpnPanelOpen = true;
  VpnStatusText = L"Choose a country";
  VpnCountryIndex = 4;
  gui_->Frame();
  EXPECT_TRUE(gui_->Shows("Pick a country. Then we pick a random city that is not your home spot."));
  ASSERT_TRUE(gui_->Click("Done \xE2\x80\x94 connect"));
  const std::wstring rasdial = L"C:\\Windows\\System32\\rasdial.exe";
  EXPECT_EQ(standin::ProgramStarts(), (std::vector<standin::ProgramStart>{
                                          {rasdial, L"\"" + rasdial + L"\" \"KestruneVPN_Japan\"",
                                           L"C:\\Windows\\System32", L"hidden"}}));
  EXPECT_NE(LastSpot, 0);  // a spot was picked on the way
  EXPECT_TRUE(VpnConnected.load());
  EXPECT_EQ(VpnStatusText, L"Connecting Japan");
  EXPECT_FALSE(VpnPanelOpen);
  gui_->Frame();
  EXPECT_TRUE(gui_->HasWidget("VPN  On"));

  // Reopening the panel while connected offers Disconnect. That runs the same program with
  // /disconnect, marks the VPN off and closes the panel.
  VpnPanelOpen = true;
  gui_->Frame();
  ASSERT_TRUE(gui_->Click("Disconnect"));
  EXPECT_EQ(standin::ProgramStarts().back(),
            (standin::ProgramStart{rasdial, L"\"" + rasdial + L"\" /disconnect", L"C:\\Windows\\System32", L"hidden"}));
  // Neither connect nor disconnect goes through a shell open; both are direct program starts.
  EXPECT_TRUE(standin::ShellOpens().empty());
  EXPECT_FALSE(VpnConnected.load());
  EXPECT_EQ(VpnStatusText, L"Disconnected");
  EXPECT_FALSE(VpnPanelOpen);
}

// Three hundred picks are made with varied clock advances. Each pick must differ from the one
// before it, and the first pick must avoid the home spot.
TEST_F(DashboardTest, RandomSpotNeverRepeatsTheLastCity) {
  VpnCountryIndex = 1;  // Germany
  std::wstring previous;
  uint32_t seed = 12345;
  for (int i = 0; i < 300; ++i) {
    // Each step is a linear congruential update. seed >> 20 keeps the top 12 bits, so each advance
    // is between 0 and 4095 ticks.
    seed = seed * 1103515245u + 12345u;
    standin::AdvanceClock(seed >> 20);  // any tick, also one that lands on the last city again
    PickRandomSpot();
    ASSERT_EQ(VpnStatusText.rfind(L"Spot: Germany / ", 0), 0u);
    EXPECT_NE(VpnStatusText, previous);
    if (i == 0) EXPECT_NE(VpnStatusText, L"Spot: Germany / Frankfurt");  // the home spot
    previous = VpnStatusText;
  }
  // The out-of-range index is clamped rather than read past the table, and it lands in the same
  // country that index 4 dials.
  VpnCountryIndex = 9;  // out of range: the last country
  PickRandomSpot();
  EXPECT_EQ(VpnStatusText.rfind(L"Spot: Japan / ", 0), 0u);
}

// ConnectVpn refuses on a server before any program start or shell call, and it puts the OS text
// into the status line.
TEST_F(DashboardTest, OnAServerTheVpnIsNotUsed) {
  OsProfile.IsWorkstation = false;
  snprintf(OsProfile.OsProfileText, sizeof OsProfile.OsProfileText, "Windows Server  build 20348");
  EXPECT_FALSE(ConnectVpn("UK"));
  EXPECT_EQ(VpnStatusText, L"VPN is off on Windows Server  build 20348");
  EXPECT_TRUE(standin::ShellOpens().empty());
  EXPECT_TRUE(standin::ProgramStarts().empty());
  // On a server the panel itself still opens, showing only the refusal and Back.
  VpnPanelOpen = true;
  gui_->Frame();
  EXPECT_TRUE(gui_->Shows("VPN is not used on this system."));
  ASSERT_TRUE(gui_->Click("Back"));
  EXPECT_FALSE(VpnPanelOpen);
}

// Pin is clicked twice, so it runs twice. In user mode each run makes a shortcut in both Programs
// folders, copies the desktop link into the pinned taskbar folder under APPDATA, and shows the
// notice. It also selects the desktop link in Explorer and sets the window's app identity.
TEST_F(DashboardTest, PinToTaskbarStampsCopiesExplainsAndShows) {
  standin::SetShellFolder(platform::ShellFolder::Programs, L"C:\\Users\\bob\\Start Menu\\Programs");
  standin::SetShellFolder(platform::ShellFolder::CommonPrograms, L"C:\\ProgramData\\Start Menu\\Programs");
  standin::SetShellFolder(platform::ShellFolder::Desktop, L"C:\\Users\\bob\\Desktop");
  standin::SetEnvironment(L"APPDATA", L"C:\\Users\\bob\\AppData\\Roaming");
  std::filesystem::create_directories(standin::HostPath(L"C:\\Users\\bob\\Start Menu\\Programs"));
  std::filesystem::create_directories(standin::HostPath(L"C:\\ProgramData\\Start Menu\\Programs"));
  PutFile(L"C:\\Users\\bob\\Desktop\\Kestrune AV.lnk", "desktop link");
  gui_->Frame();
  ASSERT_TRUE(gui_->Click("Pin to taskbar"));
  ASSERT_TRUE(gui_->Click("Pin to taskbar"));

  // The shortcut fields are joined by |: the program, its folder, a name, and the same app
  // identity that the window is given.
  const std::wstring record =
      L"C:\\Program Files\\KestruneAV\\KestruneAV.exe|C:\\Program Files\\KestruneAV|Kestrune AV|Kestrune.KestruneAV";
  const auto shortcuts = standin::Shortcuts();
  ASSERT_EQ(shortcuts.size(), 4u);  // both folders, twice
  EXPECT_EQ(shortcuts[0], std::make_pair(std::wstring(L"C:\\Users\\bob\\Start Menu\\Programs\\Kestrune AV.lnk"), record));
  EXPECT_EQ(shortcuts[1].first, L"C:\\ProgramData\\Start Menu\\Programs\\Kestrune AV.lnk");
  // The copy in the pinned folder holds exactly the desktop link's bytes.
  EXPECT_EQ(HostBytes(L"C:\\Users\\bob\\AppData\\Roaming\\Microsoft\\Internet Explorer\\Quick Launch\\User "
                      L"Pinned\\TaskBar\\Kestrune AV.lnk"),
            "desktop link");
  const std::wstring notice =
      L"Pin Kestrune: Windows will not pin this open window because Admin mode is on. That menu only says Close "
      L"window.\n\nA shortcut named Kestrune AV is on your desktop. Right-click THAT shortcut and choose Pin to "
      L"taskbar.";
  EXPECT_EQ(standin::Notices(), (std::vector<std::wstring>{notice, notice}));
  EXPECT_GE(standin::JournalIndex("SelectInExplorer C:\\Users\\bob\\Desktop\\Kestrune AV.lnk"), 0);
  EXPECT_GE(standin::JournalIndex("WindowAppIdentity Kestrune.KestruneAV"), 0);
  // Pinning writes nothing to the activity log.
  EXPECT_TRUE(ActivityLines().empty());

  // Elevated: the notice only, no folder window opened through the shell, and no
  // write into the user's own folders, where a program of the user's could have
  // planted a link: the all-users shortcut only.
  standin::Reset();
  // After Reset, the C: mapping and the shell folders are set up again. APPDATA now points at a
  // folder that must never be created.
  standin::MapDrive(L'C', drive_c_.string());
  standin::SetShellFolder(platform::ShellFolder::Programs, L"C:\\Users\\bob\\Start Menu\\Programs");
  standin::SetShellFolder(platform::ShellFolder::CommonPrograms, L"C:\\ProgramData\\Start Menu\\Programs");
  standin::SetShellFolder(platform::ShellFolder::Desktop, L"C:\\Users\\bob\\Desktop");
  standin::SetEnvironment(L"APPDATA", L"C:\\Users\\bob\\Elevated");
  AdminMode.store(true);
  PinToTaskbar();
  // In admin mode one run gives one notice.
  EXPECT_EQ(standin::Notices(), std::vector<std::wstring>{notice});
  EXPECT_EQ(standin::JournalIndex("SelectInExplorer"), -1);
  ASSERT_EQ(standin::Shortcuts().size(), 1u);
  EXPECT_EQ(standin::Shortcuts()[0].first, L"C:\\ProgramData\\Start Menu\\Programs\\Kestrune AV.lnk");
  EXPECT_FALSE(std::filesystem::exists(standin::HostPath(L"C:\\Users\\bob\\Elevated")));
}

// Without a desktop link the notice is still shown, but nothing is copied into the pinned taskbar
// folder.
TEST_F(DashboardTest, PinWithoutADesktopShortcutOnlyExplains) {
  standin::SetShellFolder(platform::ShellFolder::Desktop, L"C:\\Users\\bob\\Desktop");
  standin::SetEnvironment(L"APPDATA", L"C:\\Users\\bob\\AppData\\Roaming");
  PinToTaskbar();
  EXPECT_EQ(standin::Notices().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(standin::HostPath(
      L"C:\\Users\\bob\\AppData\\Roaming\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar\\Kestrune AV.lnk")));
}

// Fifty lines overflow the log child, so max > 0. The log starts scrolled to the bottom and stays
// there when a new line arrives.
TEST_F(DashboardTest, ActivityFollowsNewLinesOnlyAtTheBottom) {
  for (int i = 0; i < 50; ++i) AppendActivity(L"[SCAN] line " + std::to_wstring(i));
  Frames(3);
  float y = 0, max = 0;
  ASSERT_TRUE(gui_->ScrollOf("/log_", y, max));
  ASSERT_GT(max, 0.0f);
  EXPECT_EQ(y, max);
  AppendActivity(L"[SCAN] newest");
  Frames(2);
  ASSERT_TRUE(gui_->ScrollOf("/log_", y, max));
  EXPECT_EQ(y, max);
  EXPECT_TRUE(gui_->Shows("[SCAN] newest"));

  // Once the user has scrolled up, a new line must leave the scroll position where the user left
  // it.
  ASSERT_TRUE(gui_->Wheel("/log_", 5.0f));  // the user scrolls up
  ASSERT_TRUE(gui_->ScrollOf("/log_", y, max));
  const float held = y;
  EXPECT_LT(held, max);
  AppendActivity(L"[SCAN] one more");
  Frames(2);
  ASSERT_TRUE(gui_->ScrollOf("/log_", y, max));
  EXPECT_EQ(y, held);
}

// Later dismisses the card by clearing RestartPromptPending, and the card is gone on the following
// frames.
TEST_F(DashboardTest, RestartPromptAndItsLaterButton) {
  RestartPromptPending.store(true);
  Frames(2);
  EXPECT_TRUE(gui_->HasWidget("Restart now"));
  ASSERT_TRUE(gui_->Click("Later"));
  EXPECT_FALSE(RestartPromptPending.load());
  Frames(2);
  EXPECT_FALSE(gui_->HasWidget("Later"));
}

// With incomplete boot files the card offers recovery instead of Restart now. Open Recovery clears
// the prompt and starts the winre thread.
TEST_F(DashboardTest, IncompleteBootFilesLeadToWindowsRecovery) {
  RestartPromptPending.store(true);
  BootFilesIntact.store(false);
  Frames(2);
  EXPECT_TRUE(gui_->Shows("Boot files look incomplete."));
  EXPECT_TRUE(gui_->Shows("Use Windows Recovery instead."));
  EXPECT_FALSE(gui_->HasWidget("Restart now"));
  ASSERT_TRUE(gui_->Click("Open Recovery"));
  EXPECT_FALSE(RestartPromptPending.load());
  EXPECT_EQ(standin::StartedThreads().back().name, L"winre");

  RestartPromptPending.store(true);
  Frames(2);
  ASSERT_TRUE(gui_->Click("Close"));  // the card can always be closed
  EXPECT_FALSE(RestartPromptPending.load());
  Frames(2);
  EXPECT_FALSE(gui_->HasWidget("Close"));
}

// SetUp does not set QuarantineDir, so this test sets it under the test DataDir.
TEST_F(DashboardTest, QuarantineButtonsReallyQuarantine) {
  QuarantineDir = DataDir + L"\\Quarantine";
  gui_->Frame();
  // Quarantine target runs on its own disinfect thread.
  ASSERT_TRUE(gui_->Click("Quarantine target"));
  EXPECT_EQ(standin::StartedThreads().back().name, L"disinfect");

  const auto kit = drive_c_ / "Users" / "bob" / "Downloads" / "kit.exe";
  std::filesystem::create_directories(kit.parent_path());
  std::ofstream(kit) << "MZ";
  // The picker returns the file and the confirmation is answered yes. The file is then moved, not
  // copied, and the move is logged with both paths.
  standin::QueueFolderPick(L"C:\\Users\\bob\\Downloads\\kit.exe");
  standin::QueueYesNoAnswer(true);
  ASSERT_TRUE(gui_->Click("Quarantine folder..."));
  EXPECT_FALSE(std::filesystem::exists(kit));
  EXPECT_TRUE(std::filesystem::exists(drive_c_ / "KestruneAV" / "Quarantine" / "kit.exe"));
  EXPECT_EQ(ActivityLines().back(),
            L"[QUARANTINE] C:\\Users\\bob\\Downloads\\kit.exe -> C:\\KestruneAV\\Quarantine\\kit.exe");
}

// The updater is looked for next to the program. When it is missing, the log says where it looked.
// Both outcomes end with the started line.
TEST_F(DashboardTest, ButtonsThatWorkToday) {
  gui_->Frame();
  ASSERT_TRUE(gui_->Click("Check for updates"));
  EXPECT_EQ(ActivityLines(), (std::vector<std::wstring>{
                                 L"[UPDATE] KestruneUpdater.exe not found next to the AV: C:\\Program Files\\KestruneAV",
                                 L"[UPDATE] Check for updates started."}));
  // ResetActivityState empties the log, so the second click's lines are compared on their own.
  ResetActivityState();
  PutFile(L"C:\\Program Files\\KestruneAV\\KestruneUpdater.exe", "MZ");
  ASSERT_TRUE(gui_->Click("Check for updates"));
  EXPECT_EQ(ActivityLines(), (std::vector<std::wstring>{
                                 L"[UPDATE] Launched KestruneUpdater.exe from C:\\Program Files\\KestruneAV",
                                 L"[UPDATE] Check for updates started."}));

  // Enable Admin asks ShellExecute for the runas verb on the program's own path. When that call
  // fails, the app stays in user mode and logs the line checked below.
  standin::SetShellExecuteWorks(false);  // the elevation prompt declined
  ASSERT_TRUE(gui_->Click("Enable Admin"));
  EXPECT_EQ(standin::ShellExecutes().back(), L"runas|C:\\Program Files\\KestruneAV\\KestruneAV.exe|||normal|plain");
  EXPECT_EQ(ActivityLines().back(), L"[ADMIN] Elevation declined or failed. Staying in user mode.");

  ASSERT_TRUE(gui_->Click("Quarantine folder..."));  // cancelled picker: no question
  EXPECT_TRUE(standin::Questions().empty());
  // Once a pick is queued, the confirmation question is asked with this exact text.
  standin::QueueFolderPick(L"C:\\Users\\bob\\Downloads\\kit");
  ASSERT_TRUE(gui_->Click("Quarantine folder..."));
  EXPECT_EQ(standin::Questions(), std::vector<std::wstring>{L"Confirm Quarantine: Move this item to quarantine?"});

  // Hide to tray clears UiVisible, hides the window, keeps the tray icon and logs the low-power
  // line.
  ASSERT_TRUE(gui_->Click("Hide to tray"));
  EXPECT_FALSE(UiVisible.load());
  EXPECT_FALSE(standin::WindowVisible());
  EXPECT_TRUE(standin::TrayIconShown());
  EXPECT_EQ(ActivityLines().back(), L"[TRAY] Window hidden. Low-power watch mode.");
}

// Each scan button starts its own named thread, marks the scan active and raises the overlay.
TEST_F(DashboardTest, ScanButtonsStartTheirScansOnTheirOwnThreads) {
  const struct {
    const char* button;
    const wchar_t* thread;
  } cases[] = {{"Quick Scan", L"quick-scan"}, {"Full Scan", L"deep-scan"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    // The flags and the fade are cleared between cases, because a full overlay hides the buttons.
    ScanActive.store(false);
    OverlayShown.store(false);
    OverlayFade.store(0.0f);
    gui_->Frame();
    ASSERT_TRUE(gui_->Click(c.button));
    EXPECT_EQ(standin::StartedThreads().back().name, c.thread);
    EXPECT_TRUE(ScanActive.load());
    EXPECT_TRUE(OverlayShown.load());
  }
  const bool shown = standin::WindowVisible();
  // A tray quick scan arrives as a GUI event and runs on its own tray-scan thread.
  standin::SendGuiEvent(platform::GuiEvent::TrayQuickScan);
  EXPECT_EQ(standin::StartedThreads().back().name, L"tray-scan");
  EXPECT_EQ(standin::WindowVisible(), shown);  // the tray scan neither shows nor hides
}

// When a thread cannot start, each entry point logs a [FAULT] line that names its step. The scan
// flags are left down, not half set.
TEST_F(DashboardTest, AThreadThatCannotStartIsAFaultOfItsStep) {
  standin::SetThreadStartFails(true);
  gui_->Frame();
  ASSERT_TRUE(gui_->Click("Quick Scan"));
  standin::SendGuiEvent(platform::GuiEvent::TrayQuickScan);
  const auto lines = ActivityLines();
  ASSERT_EQ(lines.size(), 2u);
  // Only the prefix is fixed; the rest of each fault line is not checked.
  EXPECT_EQ(lines[0].rfind(L"[FAULT] quick-scan recovered: ", 0), 0u);
  EXPECT_EQ(lines[1].rfind(L"[FAULT] tray-scan recovered: ", 0), 0u);
  EXPECT_FALSE(ScanActive.load());  // no overlay waits for a scan that never started
  EXPECT_FALSE(OverlayShown.load());
}

// The hero takes 42 % of the row inside the padding: 0.42 x (1100 - 2 x 18) = 446.88. The layout
// table gives 688 - 242 = 446, which is within the 1.0 tolerance.
TEST_F(DashboardTest, HeroTakesItsShareOfTheWholeRow) {
  Frames(2);
  ImVec2 min, max;
  ASSERT_TRUE(gui_->WindowRect("/hero_", min, max));
  EXPECT_NEAR(max.x - min.x, 0.42f * (1100 - 2 * 18), 1.0f);
}

// After one frame the style values must be in force, whatever the style reset left behind.
TEST_F(DashboardTest, StyleIsAppliedInEveryRun) {
  gui_->Frame();
  EXPECT_EQ(ImGui::GetStyle().WindowPadding.x, 18.0f);
  EXPECT_EQ(ImGui::GetStyle().ChildRounding, 16.0f);
}

// Accent-coloured emblems must take the frame's global alpha rather than a fixed 255. Before any
// scan the hero shows full alpha.
TEST_F(DashboardTest, ShieldEmblemsFollowTheGlobalAlpha) {
  const ImU32 accent = IM_COL32(46, 140, 232, 255);
  gui_->Frame();
  EXPECT_EQ(gui_->MaxAlphaOf("hero", accent), 255);
  // The first frame of a scan: the overlay has faded in to 0.1, the dashboard under
  // it is drawn at 1 - 0.85 x 0.1.
  BeginVisibleScan();
  gui_->Frame();
  // The bounds come from the overlay's first fade step of 0.1: 255 x 0.1 = 25.5, so at most 26.
  // The hero is drawn at 255 x (1 - 0.85 x 0.1) = 233.3, so at most 234.
  EXPECT_LE(gui_->MaxAlphaOf("Kestrune", accent), 26);
  EXPECT_GT(gui_->MaxAlphaOf("Kestrune", accent), 0);
  EXPECT_LE(gui_->MaxAlphaOf("hero", accent), 234);
}

using TrayTest = DashboardTest;

// Re-adding the tray icon after the taskbar restarts writes a [TRAY] line.
TEST_F(TrayTest, IconAddedAgainAfterExplorerRestartsIsLogged) {
  standin::SendGuiEvent(platform::GuiEvent::TrayIconAddedAgain);
  EXPECT_EQ(ActivityLines().back(), L"[TRAY] The taskbar was restarted \u2014 icon added again.");
}

// Tray events hide and show the window. Exit clears AppRunning, removes the icon, writes the close
// token and destroys the window.
TEST_F(TrayTest, HideShowAndExit) {
  standin::SendGuiEvent(platform::GuiEvent::HideToTray);
  EXPECT_FALSE(standin::WindowVisible());
  standin::SendGuiEvent(platform::GuiEvent::ShowFromTray);
  EXPECT_TRUE(standin::WindowVisible());
  EXPECT_TRUE(UiVisible.load());

  standin::SendGuiEvent(platform::GuiEvent::TrayExit);
  EXPECT_FALSE(AppRunning.load());
  EXPECT_FALSE(standin::TrayIconShown());
  EXPECT_EQ(HostBytes(L"C:\\KestruneAV\\user_shutdown.token"), "PERMITTED_CLOSE");
  EXPECT_GE(standin::JournalIndex("DestroyWindow"), 0);
}

// Balloon fields are cut to their limits: a 100-character title becomes 63 characters and a
// 300-character text becomes 255.
TEST_F(TrayTest, BalloonsAreCutToTheirFields) {
  ShowTrayBalloon(std::wstring(100, L't'), std::wstring(300, L'x'));
  const auto balloons = standin::Balloons();
  ASSERT_EQ(balloons.size(), 1u);
  EXPECT_EQ(balloons[0].first.size(), 63u);
  EXPECT_EQ(balloons[0].second.size(), 255u);
  platform::TrayRemoveIcon();
  ShowTrayBalloon(L"Kestrune", L"no icon");  // fails silently
  // No balloon is recorded once the icon is gone.
  EXPECT_EQ(standin::Balloons().size(), 1u);
}

// Checks that adding the Quarantined rail button moved no other part, in both admin modes.
TEST_F(DashboardTest, QuarantinedSitsBelowHideToTrayAndNothingElseMoves) {
  // Where each part of the dashboard was drawn before the rail had "Quarantined" (to 0.1 px).
  const struct {
    bool admin;
    const char* part;
    bool window;  // a child region rather than a widget
    // The expected bounds, min corner then max corner, in pixels.
    float x0, y0, x1, y1;
  } layout[] = {
      {false, "/rail_", true, 18.0f, 18.0f, 230.0f, 662.0f},
      {false, "/hero_", true, 242.0f, 18.0f, 688.0f, 662.0f},
      {false, "/actions_", true, 700.0f, 18.0f, 1082.0f, 662.0f},
      {false, "/log_", true, 700.0f, 621.0f, 1082.0f, 662.0f},
      {false, "Enable Admin", false, 18.0f, 461.0f, 229.0f, 497.0f},
      {false, "Hide to tray", false, 18.0f, 509.0f, 229.0f, 545.0f},
      {false, "Quick Scan", false, 700.0f, 88.0f, 1081.0f, 137.0f},
      {false, "Full Scan", false, 700.0f, 149.0f, 1081.0f, 198.0f},
      {false, "Quarantine target", false, 700.0f, 210.0f, 1081.0f, 259.0f},
      {false, "Quarantine folder...", false, 700.0f, 271.0f, 1081.0f, 320.0f},
      {false, "VPN", false, 700.0f, 332.0f, 1081.0f, 381.0f},
      {false, "Run disinfection", false, 700.0f, 393.0f, 1081.0f, 442.0f},
      {false, "Check for updates", false, 700.0f, 454.0f, 1081.0f, 503.0f},
      {false, "Pin to taskbar", false, 700.0f, 515.0f, 1081.0f, 564.0f},
      {true, "/rail_", true, 18.0f, 18.0f, 230.0f, 662.0f},
      {true, "/hero_", true, 242.0f, 18.0f, 688.0f, 662.0f},
      {true, "/actions_", true, 700.0f, 18.0f, 1082.0f, 662.0f},
      {true, "/log_", true, 700.0f, 621.0f, 1082.0f, 662.0f},
      {true, "Hide to tray", false, 18.0f, 461.0f, 229.0f, 497.0f},
      {true, "Quick Scan", false, 700.0f, 88.0f, 1081.0f, 137.0f},
      {true, "Full Scan", false, 700.0f, 149.0f, 1081.0f, 198.0f},
      {true, "Quarantine target", false, 700.0f, 210.0f, 1081.0f, 259.0f},
      {true, "Quarantine folder...", false, 700.0f, 271.0f, 1081.0f, 320.0f},
      {true, "VPN", false, 700.0f, 332.0f, 1081.0f, 381.0f},
      {true, "Run disinfection", false, 700.0f, 393.0f, 1081.0f, 442.0f},
      {true, "Check for updates", false, 700.0f, 454.0f, 1081.0f, 503.0f},
      {true, "Pin to taskbar", false, 700.0f, 515.0f, 1081.0f, 564.0f},
  };
  for (const bool admin : {false, true}) {
    AdminMode.store(admin);
    Frames(2);
    int checked = 0;
    for (const auto& row : layout) {
      if (row.admin != admin) continue;
      SCOPED_TRACE(std::string(row.part) + (admin ? " (admin)" : ""));
      ImVec2 min, max;
      // Child regions are looked up by window rect and widgets by item rect.
      ASSERT_TRUE(row.window ? gui_->WindowRect(row.part, min, max) : gui_->RectOf(row.part, min, max));
      EXPECT_NEAR(min.x, row.x0, 0.05f);
      EXPECT_NEAR(min.y, row.y0, 0.05f);
      EXPECT_NEAR(max.x, row.x1, 0.05f);
      EXPECT_NEAR(max.y, row.y1, 0.05f);
      ++checked;
    }
    // There are 14 rows without admin and 13 with it, since admin mode drops Enable Admin and Hide
    // to tray moves up to y 461.
    EXPECT_EQ(checked, admin ? 13 : 14);
    // The new button: as wide as "Hide to tray", one item spacing below it, as tall.
    ImVec2 hide_min, hide_max, min, max;
    ASSERT_TRUE(gui_->RectOf("Hide to tray", hide_min, hide_max));
    ASSERT_TRUE(gui_->RectOf("Quarantined", min, max));
    EXPECT_EQ(min.x, hide_min.x);
    EXPECT_EQ(max.x, hide_max.x);
    // Without admin the button spans 545 + 12 = 557 to 593. With admin it spans 497 + 12 = 509 to
    // 545.
    EXPECT_EQ(min.y, hide_max.y + 12.0f);
    EXPECT_EQ(max.y, min.y + 36.0f);
  }
}
