/*
 * Checks the one-line counter record kept in the telemetry file: its field order, its CR LF ending
 * and its full 64-bit decimals. It also checks that an unforced write within three minutes of the
 * last write is held back while a forced one always goes through. A change to throttle time alone
 * writes nothing, and four threads forcing writes at once leave one whole line. Each test sets the
 * file path, creates its folder and reads the file back as raw bytes.
 */
#include <thread>

#include "app/core/telemetry.h"
#include "standin_fixture.h"

class TelemetryTest : public StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    TelemetryPath = L"C:\\KestruneAV\\telemetry.txt";
    std::filesystem::create_directories(drive_c_ / "KestruneAV");
  }
  bool Written() { return std::filesystem::exists(standin::HostPath(TelemetryPath)); }
};

TEST_F(TelemetryTest, TheLineWithCrLf) {
  RunCounters.scanned = 12;
  RunCounters.skipped_unchanged = 3;
  RunCounters.quarantined = 1;
  RunCounters.throttle_ms = 6;
  WriteRunCounters(false);
  EXPECT_EQ(HostBytes(TelemetryPath),
            "scanned=12 skipped_unchanged=3 deferred_other_av=0 quarantined=1 throttle_ms=6\r\n");
}

TEST_F(TelemetryTest, ThreeMinuteSlotForUnforcedWrites) {
  RunCounters.scanned = 1;
  WriteRunCounters(false);
  RunCounters.scanned = 2;
  standin::AdvanceClock(10000);
  WriteRunCounters(false);  // 10 s later: held back
  EXPECT_EQ(HostBytes(TelemetryPath).rfind("scanned=1 ", 0), 0u);
  WriteRunCounters(true);  // forced: always
  EXPECT_EQ(HostBytes(TelemetryPath).rfind("scanned=2 ", 0), 0u);

  RunCounters.scanned = 3;
  // The forced write happened at 10000 ms, so 179999 more stands at 189999, still inside the slot.
  // The next millisecond reaches 180000 after that forced write and is let through, so the slot
  // restarts at the last real write, forced ones included.
  standin::AdvanceClock(179999);
  WriteRunCounters(false);
  EXPECT_EQ(HostBytes(TelemetryPath).rfind("scanned=2 ", 0), 0u);
  standin::AdvanceClock(1);
  WriteRunCounters(false);
  EXPECT_EQ(HostBytes(TelemetryPath).rfind("scanned=3 ", 0), 0u);
}

TEST_F(TelemetryTest, NothingWrittenWhenOnlyThrottleMoved) {
  RunCounters.throttle_ms = 500;
  // Even a forced write creates no file when throttle_ms is the only nonzero counter.
  WriteRunCounters(true);
  EXPECT_FALSE(Written());
  TelemetryPath.clear();
  RunCounters.scanned = 1;
  WriteRunCounters(true);
}

TEST_F(TelemetryTest, LargeValuesInFullDecimal) {
  RunCounters.deferred_other_av = 5000000000ull;
  WriteRunCounters(true);
  EXPECT_EQ(HostBytes(TelemetryPath),
            "scanned=0 skipped_unchanged=0 deferred_other_av=5000000000 quarantined=0 throttle_ms=0\r\n");
}

TEST_F(TelemetryTest, OverlappingForcedWritesLeaveOneWholeLine) {
  RunCounters.scanned = 1;
  std::vector<std::thread> writers;
  for (int i = 0; i < 4; ++i) writers.emplace_back([] {
    for (int j = 0; j < 50; ++j) {
      RunCounters.scanned.fetch_add(1);
      WriteRunCounters(true);
    }
  });
  for (auto& t : writers) t.join();
  const std::string text = HostBytes(TelemetryPath);
  // 200 forced rewrites from four threads still leave exactly one newline, so each write replaces
  // the whole content rather than appending or interleaving.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  EXPECT_EQ(text.rfind("scanned=", 0), 0u);
}
