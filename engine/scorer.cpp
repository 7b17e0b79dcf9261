/*
 * Judges one file from a single planned read: the verdict's hash, the PE analysis and the page
 * text all come from one FilePass. The verdict's score, divided by ten, starts a tally to which
 * name, place and content rules add points and tags. The capped total picks quarantine, warning,
 * review or none, and ScoreFile folds that into a yes or no.
 */
#include "engine/scorer.h"

#include <initializer_list>
#include <stdexcept>

#include "app/core/activity_log.h"
#include "engine/autostart_reference.h"
#include "engine/file_pass.h"
#include "engine/hash_lists.h"
#include "engine/path_classes.h"
#include "engine/pe_analysis.h"
#include "engine/test_file.h"
#include "engine/verdict.h"
#include "platform/files.h"

namespace {
constexpr std::size_t kPageChunkBytes = 4096;

bool OneOf(const std::wstring& text, std::initializer_list<const wchar_t*> options) {
  for (const wchar_t* option : options) {
    if (text == option) return true;
  }
  return false;
}

bool HoldsAny(const std::wstring& text, std::initializer_list<const wchar_t*> parts) {
  for (const wchar_t* part : parts) {
    if (Contains(text, part)) return true;
  }
  return false;
}

// Rule 12's page check over the text the pass gathered; its faults are its own and
// cost only its points.
bool LooksLikePhishingPage(const std::wstring& path, const FilePass& pass) {
  try {
    if (pass.page_fault) throw std::runtime_error("page check failed");
    return IsPhishingText(pass.page_text);
  } catch (...) {
    AppendActivity(L"[FAULT] Phishing check skipped: " + path);
    return false;
  }
}
}  // namespace

int EntropyRulePoints(double entropy) {
  if (entropy > kVeryHighEntropy) return 3;
  if (entropy > kElevatedEntropy) return 2;
  return 0;
}

bool IsPhishingText(std::string_view text) {
  const auto has = [&](std::string_view word) { return text.find(word) != std::string_view::npos; };
  // A page holding "password", "login" and "http" passes; "password" and "verify" without "http"
  // never do.
  return has("password") && (has("login") || has("verify")) && has("http");
}

std::string ReadPageHead(const std::wstring& path) {
  PageHeadReader reader;
  // Add answers false after the 41st line or at the 4 MiB read limit, which ends the chunked read
  // early.
  platform::ReadFileInChunks(path, kPageChunkBytes, [&](std::string_view chunk) { return reader.Add(chunk); });
  return reader.Finish();
}

bool IsPageFile(const std::wstring& path) {
  return OneOf(ToLowerAscii(ExtensionOf(path)), {L".url", L".html", L".htm"});
}

ScoreOutcome ScoreFileOutcome(const std::wstring& path, HeuristicResult& record, JudgedOpen* opened) {
  // One read of the file serves the verdict's hash, the analysis and the page check.
  const int32_t events = IntegrityEventCount.load();
  FilePassPlan plan;
  // The event count is read once so the hash plan and the verdict agree even if the counter
  // changes meanwhile.
  plan.hash = VerdictNeedsHash(path, events);
  const AnalysisStart start = PlanAnalysis(path);
  plan.analysis = start == AnalysisStart::ReadBytes;
  plan.page = IsPageFile(path);
  const FilePass pass = ReadFileForJudgement(path, plan);
  if (opened) *opened = JudgedOpen{pass.tried, pass.open_error, pass.read_failed};

  // The test file has a verdict of its own, before every rule, so that people who
  // check their protection with it see it contained like any threat.
  if (pass.small_file_read && !IsSystemLocation(path) && IsAntiMalwareTestFile(pass.small_file)) {
    // The analysis runs only to fill entropy and detail; the fields set after it override its
    // flags and reason.
    record = AnalysisOf(path, start, pass);
    record.flagged = true;
    record.suspicious = true;
    record.score = 10;
    record.reason = kTestFileReason;
    return ScoreOutcome::Quarantine;
  }

  const HeuristicResult verdict = VerdictOf(path, plan.hash ? HashFromPass(path, pass) : L"", events);
  record = AnalysisOf(path, start, pass);
  record.flagged = verdict.flagged;
  record.suspicious = verdict.suspicious;
  // Untouched, heavy or failed analyses leave entropy at 0, so the verdict's value is used
  // instead.
  if (record.entropy <= 0.0) record.entropy = verdict.entropy;

  // A local bad-hash match scores 90, giving 9 points, enough to quarantine on its own outside the
  // system places.
  int32_t score = verdict.score / 10;
  std::wstring tags = verdict.reason + L" ";
  const auto add = [&](int32_t points, const wchar_t* tag) {
    score += points;
    tags += tag;
  };

  const std::wstring name = ToLowerAscii(FileNameOf(path));
  const std::wstring ext = ToLowerAscii(ExtensionOf(path));
  const bool user_writable = IsUserWritableLocation(path);

  switch (EntropyRulePoints(record.entropy)) {
    case 3:
      add(3, L"high-entropy ");
      break;
    case 2:
      add(2, L"elevated-entropy ");
      break;
  }
  // Fires only when AnalyzeBytes left the RWX reason, which needs the bytes to have been read
  // without a fault.
  if (Contains(record.reason, L"RWX")) add(3, L"rwx-section ");
  if (user_writable) add(2, L"user-writable-path ");
  if (OneOf(ext, {L".exe", L".dll", L".scr"}) && user_writable) add(1, L"dropped-binary ");
  if (HoldsAny(name, {L".pdf.", L".jpg.exe", L".doc.exe"})) add(2, L"double-extension ");
  if (OneOf(ext, {L".vbs", L".js", L".jse", L".bat", L".cmd", L".ps1"}) &&
      (IsReferencedByRunKey(path) || user_writable)) {
    add(2, L"script-drop ");
  }
  if (Contains(name, L"readme") && HoldsAny(name, {L"decrypt", L"ransom"})) add(2, L"ransom-note ");
  if (name == L"autorun.inf" && !IsSystemLocation(path)) add(2, L"autorun ");
  if (HoldsAny(name, {L"keylog", L"stalker", L"spysetup"})) add(3, L"stalkerware ");
  if (HoldsAny(name, {L"adware", L"coupon", L"popupoffer"})) add(2, L"adware ");
  if (HoldsAny(name, {L"xmrig", L"miner", L"stratum"})) add(3, L"crypto-threat ");
  if (plan.page && LooksLikePhishingPage(path, pass)) add(2, L"phishing-page ");

  // For example, a bad hash (9) plus a user-writable path (2) gives 11, capped to 10.
  if (score > 10) score = 10;
  record.score = score;
  const std::wstring summary = std::to_wstring(score) + L" (" + tags + L")";
  // A score of 8 or more inside a system place is not quarantined; it fails the 6-to-7 test and
  // ends as a review.
  if (score >= 8 && !IsSystemLocation(path)) {
    record.flagged = true;
    record.suspicious = true;
    record.reason = L"Heuristic score=" + summary;
    return ScoreOutcome::Quarantine;
  }
  if (score >= 6 && score <= 7) {
    record.suspicious = true;
    record.reason = L"Warning only score=" + summary;
    return ScoreOutcome::Warning;
  }
  if (score >= 3) {
    record.suspicious = true;
    record.reason = L"Heuristic review score=" + summary;
    return ScoreOutcome::Review;
  }
  return ScoreOutcome::None;
}

bool ScoreFile(const std::wstring& path, HeuristicResult& record) {
  switch (ScoreFileOutcome(path, record)) {
    case ScoreOutcome::Quarantine:
      return true;
    case ScoreOutcome::Warning:
      return false;
    // A warning never quarantines, even when the verdict flagged the file; review and none defer
    // to the verdict's flag.
    default:
      return record.flagged;
  }
}
