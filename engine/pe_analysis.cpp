/*
 * Turns one read of a file into the entropy and executable-section analysis. PlanAnalysis decides
 * from name and status alone whether the bytes are read, the file is only tested for opening, or
 * nothing happens; AnalysisOf then builds the record from that plan and a FilePass that already
 * holds the entropy and head. AnalyzeFile runs both steps itself for callers without a shared
 * pass, and every fault ends in the same "Scan skipped after internal fault" record with nothing
 * flagged.
 */
#include "engine/pe_analysis.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "app/core/activity_log.h"
#include "engine/file_pass.h"
#include "engine/path_classes.h"
#include "platform/files.h"
#include "platform/trust.h"

namespace {
constexpr std::size_t kEntropyChunkBytes = 65536;
}  // namespace

double MeasureFileEntropy(const std::wstring& path) {
  EntropyTally tally;
  platform::ReadFileInChunks(path, kEntropyChunkBytes, [&](std::string_view chunk) { return tally.Add(chunk); });
  return tally.Entropy();
}

namespace {
HeuristicResult FreshAnalysis() {
  HeuristicResult record;
  record.detail = L"No malicious execution triggers found.";
  return record;
}

HeuristicResult Heavy() {
  HeuristicResult record = FreshAnalysis();
  record.reason = L"Skipped heavy file (>32MB)";
  return record;
}
}  // namespace

AnalysisStart PlanAnalysis(const std::wstring& path) {
  platform::FileInfo info;
  // The name and status tests of a complete file; its open test is the read itself.
  if (!IsCompleteFileName(path) || !QueryJudgedFileInfo(path, info) || info.is_directory || info.size == 0) {
    return AnalysisStart::Untouched;
  }
  // Case-sensitive on purpose: these two trees are trusted as the system writes them.
  if (Contains(path, L"C:\\Windows\\System32\\") || Contains(path, L"C:\\Program Files\\")) {
    return AnalysisStart::Untouched;
  }
  // Exactly 32 MiB is still read; one byte more makes the file heavy.
  return info.size > kAnalysisSizeLimit ? AnalysisStart::Heavy : AnalysisStart::ReadBytes;
}

HeuristicResult AnalyzeBytes(double entropy, std::string_view head) {
  HeuristicResult record = FreshAnalysis();
  record.entropy = entropy;
  if (record.entropy > kVeryHighEntropy) {
    char figure[64];
    // "%f" prints six decimals, such as 7.950000; the characters are ASCII, so widening them one
    // by one keeps them intact.
    std::snprintf(figure, sizeof figure, "%f", record.entropy);
    record.suspicious = true;
    record.reason = L"Very High Entropy Payload (Packed/Encrypted Data)";
    record.detail =
        L"Behavior: High entropy stream (" + std::wstring(figure, figure + std::strlen(figure)) + L") detected.";
  }
  if (HasRwxSection(reinterpret_cast<const unsigned char*>(head.data()), head.size())) {
    record.suspicious = true;
    // This reason replaces the entropy one when both fire, but the entropy detail text stays.
    record.reason = L"Unusual PE Section contains RWX attributes";
  }
  return record;
}

HeuristicResult AnalysisOf(const std::wstring& path, AnalysisStart start, const FilePass& pass) {
  HeuristicResult record = FreshAnalysis();
  try {
    switch (start) {
      case AnalysisStart::Untouched:
        return record;
      case AnalysisStart::Heavy: {
        // Only a file that opens is complete; a heavy one is not read for this.
        const bool opens = pass.tried ? pass.open_error == 0 : platform::CanOpenForReading(path);
        return opens ? Heavy() : record;
      }
      case AnalysisStart::ReadBytes:
        if (!pass.Opened()) return record;
        // Thrown so this fault takes the same catch and report as any other.
        if (pass.analysis_fault) throw std::runtime_error("analysis pass failed");
        return AnalyzeBytes(pass.entropy, pass.head);
    }
  } catch (...) {
    AppendActivity(L"[FAULT] Heuristic scan skipped: " + path);
    record.reason = L"Scan skipped after internal fault";
    record.flagged = false;
    record.suspicious = false;
  }
  return record;
}

HeuristicResult AnalyzeFile(const std::wstring& path) {
  AnalysisStart start = AnalysisStart::Untouched;
  FilePass pass;
  try {
    FilePassPlan plan;
    start = PlanAnalysis(path);
    plan.analysis = start == AnalysisStart::ReadBytes;
    pass = ReadFileForJudgement(path, plan);
  } catch (...) {
    pass.analysis_fault = true;
    pass.tried = true;
    start = AnalysisStart::ReadBytes;
  }
  return AnalysisOf(path, start, pass);
}

bool HasValidSignature(const std::wstring& path) { return !path.empty() && platform::VerifyFileSignature(path); }
