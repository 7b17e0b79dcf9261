#pragma once
// The judgement of one file: verdict, analysis and twelve name, place and content
// rules, capped at 10 and turned into one of four outcomes.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/heuristic_result.h"
#include "engine/page_reader.h"

enum class ScoreOutcome { None, Review, Warning, Quarantine };

// Whether judging a file opened it: tried is false when it never had to read it.
struct JudgedOpen {
  bool tried = false;
  uint32_t error = 0;        // Win32 error code of a failed open, 0 when it opened
  bool read_failed = false;  // a read error came before the judgement had read what it needed
};

// Scores the file into the record (overwritten whole) and returns the outcome; the
// file is read at most once, for exactly the parts that can change the result.
ScoreOutcome ScoreFileOutcome(const std::wstring& path, HeuristicResult& record, JudgedOpen* opened = nullptr);

// The engine's entry point: true when the file is to be quarantined (or the verdict
// flagged it and the outcome is review or none).
bool ScoreFile(const std::wstring& path, HeuristicResult& record);

// Points of the entropy rule: 3 above 7.92, else 2 above 7.5, else 0.
int EntropyRulePoints(double entropy);

// The page test over the first 40 lines, lower-cased and joined without separators.
bool IsPhishingText(std::string_view first_lines);

// The first 40 lines of a text file, line ends removed, lower-cased, joined.
std::string ReadPageHead(const std::wstring& path);

// True for the extensions whose files get the page check.
bool IsPageFile(const std::wstring& path);
