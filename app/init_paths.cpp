#include "app/init_paths.h"

#include <string>

#include "app/core/activity_log.h"
#include "app/core/data_dir.h"
#include "app/core/guarded_step.h"
#include "app/core/os_profile.h"
#include "app/core/text_file.h"
#include "app/core/wide.h"
#include "engine/hash_lists.h"
#include "engine/scan_index.h"
#include "platform/verified_files.h"
#include "response/snapshots.h"
#include "upkeep/integrity.h"
#include "upkeep/self_check.h"

namespace {
// Each list and reference loads on its own: a fault in one is reported and the
// others, and the paths after it, are still set up.
void LoadingStep(void (*load)()) { RunGuarded(L"init-paths", load); }

// An elevated run also honours the terms accepted in the user's own run, read without
// following a link: it only spares the user the same page twice.
bool TermsAcceptedByTheUser() {
  if (DataFolderAudience != platform::FolderAudience::AdministratorsOnly) return false;
  std::string terms;
  const std::wstring user_terms = DataDirFor(platform::FolderAudience::AdministratorsAndUser) + L"\\terms_accepted.txt";
  return platform::ReadVerified(user_terms, kSmallSettingBytes, terms) == platform::Verified::Done &&
         TermsAcceptedIn(terms);
}
}  // namespace

void InitPaths() {
  DetectOsProfile();

  DataFolderAudience = AudienceOfThisRun();
  const std::wstring data_dir = DataDirFor(DataFolderAudience);
  if (AcceptDataFolder(data_dir)) {
    DataDir = data_dir;
    if (AcceptDataFolder(DataDir + L"\\Snapshots")) SnapshotsDir = DataDir + L"\\Snapshots";
    if (AcceptDataFolder(DataDir + L"\\Quarantine")) QuarantineDir = DataDir + L"\\Quarantine";
    SetDataFilePaths();
    LoadingStep(DropOldSnapshotNames);
    LoadingStep([] { LoadSafeHashes(SafeHashesPath); });
    LoadingStep(LoadScanIndex);
    LoadingStep(TakeExecutableReference);
    LoadingStep(LoadBadHashes);
    LoadingStep(RefreshMarkerBackup);
  } else {
    // Nothing is read from or written to the refused place, nor to the working folder.
    AppendActivity(L"[SECURITY] Running without a data folder: nothing is quarantined, snapshotted or kept "
                   L"until the link is removed and the program restarted.");
    LoadingStep(TakeExecutableReference);
  }

  AppendActivity(L"[SYSTEM] Detection core online. Quarantine=" + QuarantineDir);
  if (OsProfile.OsProfileText[0] != '\0') {
    AppendActivity(L"[SYSTEM] OS profile: " + WidenBytes(OsProfile.OsProfileText));
  }

  std::string terms;
  bool cut = false;  // only the first word counts
  const bool accepted = ReadTextFilePrefix(TermsPath, kSmallSettingBytes, terms, cut) && TermsAcceptedIn(terms);
  TermsPending.store(!accepted && !TermsAcceptedByTheUser());
}
