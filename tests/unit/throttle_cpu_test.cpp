/*
 * Checks the delay chosen from processor load and the sampler that feeds it. Load maps to a delay
 * in steps at 85, 70, 45 and 25 percent. ThrottleForCpu sleeps for that delay and adds it to the
 * run's throttle counter. SampleCpu collects at most once per two-second slot, after one priming
 * collection when the sampler opens. A query that cannot open, or a closed sampler, leaves the
 * last value untouched.
 */
#include <thread>
#include <vector>

#include "app/core/throttle.h"
#include "standin_fixture.h"

using ThrottleTest = StandinTest;

TEST_F(ThrottleTest, DelayByProcessorLoad) {
  const struct {
    float percent;
    uint32_t delay;
  } cases[] = {{100.0f, 160}, {85.0f, 160}, {84.9f, 80}, {70.0f, 80}, {69.9f, 25},
               {45.0f, 25},   {44.9f, 6},   {25.0f, 6},  {24.9f, 0},  {0.0f, 0}};
  // Each step is an at-least bound: 85.0 gives 160 but 84.9 gives 80, and 25.0 gives 6 but 24.9
  // gives none.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.percent);
    EXPECT_EQ(ThrottleDelayMs(c.percent), c.delay);
  }
}

TEST_F(ThrottleTest, BusyMachineAddsTheDelayToTheCounterAndSleeps) {
  standin::SetCpuPercent(90.0);
  OpenCpuSampler();
  ThrottleForCpu();
  ThrottleForCpu();  // same 2 s slot: the old sample stands
  // Two calls at 90 % sleep 160 ms each, adding 320 in all.
  EXPECT_EQ(RunCounters.throttle_ms.load(), 320u);
  EXPECT_EQ(standin::Sleeps(), (std::vector<uint64_t>{160, 160}));
  EXPECT_EQ(standin::CpuCollections(), 2);  // priming at open, then one sample
}

TEST_F(ThrottleTest, QuietMachineNeitherSleepsNorCounts) {
  standin::SetCpuPercent(24.0);
  OpenCpuSampler();
  ThrottleForCpu();
  EXPECT_EQ(RunCounters.throttle_ms.load(), 0u);
  EXPECT_TRUE(standin::Sleeps().empty());
}

using CpuSamplerTest = StandinTest;

TEST_F(CpuSamplerTest, AtMostOneCollectionPerTwoSeconds) {
  standin::SetCpuPercent(40.0);
  OpenCpuSampler();
  // A second open does not prime again.
  OpenCpuSampler();  // once only
  const int primed = standin::CpuCollections();
  SampleCpu();
  SampleCpu();
  EXPECT_EQ(standin::CpuCollections(), primed + 1);
  EXPECT_FLOAT_EQ(CpuPercent.load(), 40.0f);

  standin::SetCpuPercent(55.5);
  // 1999 ms after the last collection is still inside its slot; one more millisecond opens the
  // next.
  standin::AdvanceClock(1999);
  SampleCpu();
  EXPECT_EQ(standin::CpuCollections(), primed + 1);
  standin::AdvanceClock(1);
  SampleCpu();
  EXPECT_EQ(standin::CpuCollections(), primed + 2);
  EXPECT_FLOAT_EQ(CpuPercent.load(), 55.5f);
}

TEST_F(CpuSamplerTest, ConcurrentCallersShareOneSlot) {
  OpenCpuSampler();
  const int primed = standin::CpuCollections();
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) callers.emplace_back([] {
    for (int j = 0; j < 100; ++j) SampleCpu();
  });
  for (auto& t : callers) t.join();
  // 800 calls from eight threads within one slot still make one collection.
  EXPECT_EQ(standin::CpuCollections(), primed + 1);
}

TEST_F(CpuSamplerTest, UnavailableOrClosedQueryLeavesTheValue) {
  standin::SetCpuQueryWorks(false);
  standin::SetCpuPercent(99.0);
  OpenCpuSampler();
  SampleCpu();
  // A query that cannot open collects nothing and leaves the initial 0.
  EXPECT_EQ(CpuPercent.load(), 0.0f);
  EXPECT_EQ(standin::CpuCollections(), 0);

  // Returns the sampler to unopened before the second scenario.
  ResetCpuSamplerForTest();
  standin::SetCpuQueryWorks(true);
  OpenCpuSampler();
  CloseCpuSampler();
  SampleCpu();
  EXPECT_EQ(CpuPercent.load(), 0.0f);
}
