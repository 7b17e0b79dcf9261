/*
 * Gives the first opinion on a file: system places are passed at once, a local bad-hash match
 * flags it, and otherwise TrustGate decides whether it is allowed or labelled by ClassifyTrust.
 * VerdictNeedsHash mirrors VerdictOf so that the file is hashed only when the hash can change the
 * result. IntegrityEventCount shifts the gate: at 50 events or fewer, every file that reaches the
 * gate is allowed without further checks.
 */
#include "engine/verdict.h"

#include "app/core/activity_log.h"
#include "app/core/wide.h"
#include "engine/hash_lists.h"
#include "engine/path_classes.h"
#include "engine/pe_analysis.h"

std::atomic<int32_t> IntegrityEventCount{0};

const std::unordered_set<std::wstring> CriticalProcessNames = {
    L"explorer.exe", L"dwm.exe",      L"csrss.exe", L"smss.exe", L"services.exe", L"lsass.exe",
    L"winlogon.exe", L"devenv.exe",   L"systemd",   L"init",     L"bash",         L"Xorg",
};

namespace {
const std::unordered_set<std::wstring> kKnownGoodNames = {
    L"teams.exe",       L"ms-teams.exe",         L"onedrive.exe",
    L"onenote.exe",     L"outlook.exe",          L"winword.exe",
    L"excel.exe",       L"powerpnt.exe",         L"msaccess.exe",
    L"lync.exe",        L"skype.exe",            L"code.exe",
    L"devenv.exe",      L"explorer.exe",         L"searchhost.exe",
    L"startmenuexperiencehost.exe",              L"shellexperiencehost.exe",
    L"runtimebroker.exe",                        L"sihost.exe",
    L"applicationframehost.exe",                 L"systemsettings.exe",
    L"taskmgr.exe",     L"dwm.exe",              L"csrss.exe",
    L"lsass.exe",       L"services.exe",         L"svchost.exe",
    L"winlogon.exe",    L"fontdrvhost.exe",      L"spoolsv.exe",
    L"securityhealthservice.exe",                L"msmpeng.exe",
    L"nissrv.exe",      L"smartscreen.exe",      L"widgetservice.exe",
};
const wchar_t* const kKnownGoodFragments[] = {L"\\microsoft\\", L"\\windows apps\\", L"\\windowsapps\\",
                                               L"\\office",     L"\\onedrive",       L"\\teams"};
}  // namespace

// The place tests run before the costly signature check; a Microsoft folder outside those places
// still needs a valid signature.
bool IsMicrosoftFile(const std::wstring& path) {
  if (IsSystemLocation(path)) return true;
  const std::wstring lowered = ToLowerAscii(path);
  if (Contains(lowered, L"\\windows\\") || Contains(lowered, L"\\program files\\windowsapps\\")) return true;
  if (Contains(lowered, L"\\microsoft\\")) return HasValidSignature(path);
  return Contains(lowered, L"\\program files\\") && HasValidSignature(path);
}

bool IsKnownGoodProduct(const std::wstring& path) {
  if (kKnownGoodNames.count(ToLowerAscii(FileNameOf(path))) > 0) return true;
  const std::wstring lowered = ToLowerAscii(path);
  for (const wchar_t* fragment : kKnownGoodFragments) {
    if (Contains(lowered, fragment)) return true;
  }
  return false;
}

bool TrustGate(const std::wstring& path, const std::string& hash8, int32_t event_count, bool fallback) {
  // At 50 events or fewer, and without fallback, the gate allows the file without looking at hash,
  // product or signature.
  if (event_count <= 50 && !fallback) return false;
  if (!hash8.empty() && IsSafeHashNarrow(hash8)) return false;
  if (IsSafeHash(WidenBytes(hash8)) || IsKnownGoodProduct(path)) return false;
  return !HasValidSignature(path);
}

TrustClass ClassifyTrust(const std::wstring& path, const std::wstring& hash) {
  TrustClass trust;
  // The first label that applies wins; trustScore is set only in the last branch, so the earlier
  // ones keep whatever TrustClass starts with.
  if (IsKnownGoodProduct(path)) {
    trust.label = L"Known good product (Office/Teams/Windows)";
  } else if (HasValidSignature(path)) {
    trust.label = L"Valid digital signature";
  } else if (IsMicrosoftFile(path)) {
    trust.label = L"Microsoft certified application";
  } else {
    const bool many_events = IntegrityEventCount.load() >= 2;
    // With two or more events, a safe hash gives 10 and no safe hash gives 40; with fewer, a safe
    // hash gives -30, clamped to 0, and no safe hash gives 0.
    int32_t score = many_events ? 40 : 0;
    if (IsSafeHash(hash)) score = many_events ? 10 : -30;
    trust.trustScore = score < 0 ? 0 : score;
    trust.label = L"Clean file/process";
  }
  return trust;
}

bool VerdictNeedsHash(const std::wstring& path, int32_t event_count) {
  if (IsSystemLocation(path)) return false;
  // Above 50 events the gate consults the safe hashes, so only then can they alone make the hash
  // worth computing.
  return BadHashCount() > 0 || (event_count > 50 && AnySafeHashes());
}

HeuristicResult VerdictOf(const std::wstring& path, const std::wstring& hash, int32_t event_count) {
  HeuristicResult record;
  if (IsSystemLocation(path)) {
    record.reason = L"System protected file";
    return record;
  }
  try {
    if (!hash.empty() && IsBadHash(hash) && !IsSafeHash(hash)) {
      record.flagged = true;
      record.score = 90;
      record.reason = L"Local bad-hash match";
      return record;
    }
  } catch (...) {
    // A fault in the hash lists is logged, and the file goes on to the trust gate as if no match
    // had been found.
    AppendActivity(L"[FAULT] Hash check skipped: " + path);
  }
  if (!TrustGate(path, NarrowLowBytes(hash), event_count, false)) {
    record.reason = L"Backend AI allowed";
    return record;
  }
  record.reason = ClassifyTrust(path, hash).label;
  return record;
}

HeuristicResult Verdict(const std::wstring& path) {
  const int32_t events = IntegrityEventCount.load();
  // The hash costs a full read of the file, so it is skipped when the verdict would ignore it.
  const std::wstring hash = VerdictNeedsHash(path, events) ? ComputeFileSha256(path) : L"";
  return VerdictOf(path, hash, events);
}
