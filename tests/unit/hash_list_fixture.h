#pragma once
// A data folder for the hash lists: C:\KestruneAV with the marker and safe-list paths set.
#include <filesystem>

#include "app/core/data_dir.h"
#include "standin_fixture.h"

class HashListsTest : public StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    DataDir = L"C:\\KestruneAV";
    EngineMarkerPath = DataDir + L"\\engine.marker";
    SafeHashesPath = DataDir + L"\\safe-hashes.txt";
    std::filesystem::create_directories(drive_c_ / "KestruneAV");
  }
};
