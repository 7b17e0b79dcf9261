/*
 * Derives the data folder and every data file's path, and vets each folder the program makes
 * there. DataDirFor picks the known folder by audience, and AudienceOfThisRun takes that audience
 * from administrator membership. AcceptDataFolder and RemakeDataFolder both pass a folder to
 * platform::MakeGuardedFolder for DataFolderAudience. SetDataFilePaths must run after DataDir is
 * set, since each path is DataDir plus a fixed name.
 */
#include "app/core/data_dir.h"

#include "app/core/activity_log.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process_setup.h"
#include "platform/shell_folders.h"

std::wstring DataDir;
std::wstring QuarantineDir;
std::wstring SnapshotsDir;
std::wstring EngineMarkerPath;
std::wstring EngineMarkerBackupPath;
std::wstring AdminPreferencePath;
std::wstring TermsPath;
std::wstring SafeHashesPath;
std::wstring ScanIndexPath;
std::wstring TelemetryPath;
// Starts true, so the terms count as unaccepted until something clears it.
std::atomic<bool> TermsPending{true};
// The wider audience until init-paths sets it; ResetDataPathsForTest restores this default.
platform::FolderAudience DataFolderAudience = platform::FolderAudience::AdministratorsAndUser;

namespace {
// The six ASCII blanks of isspace in the C locale; any other byte is part of a word.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
}  // namespace

// Worked cases: "  yes\r\n" and "yes please" both give the word "yes" and true; "yesno" and "Yes"
// give false; empty text gives an empty word and false.
bool TermsAcceptedIn(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  std::size_t end = start;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  return text.substr(start, end - start) == "yes";
}

std::wstring DataDirFor(platform::FolderAudience audience) {
  const auto which = audience == platform::FolderAudience::AdministratorsOnly ? platform::KnownFolder::ProgramData
                                                                             : platform::KnownFolder::LocalAppData;
  std::wstring base;
  // The fallback is the same fixed path for both audiences.
  return platform::KnownFolderPath(which, base) ? base + L"\\KestruneAV" : L"C:\\KestruneAV";
}

platform::FolderAudience AudienceOfThisRun() {
  return platform::IsAdministratorsMember() ? platform::FolderAudience::AdministratorsOnly
                                            : platform::FolderAudience::AdministratorsAndUser;
}

std::wstring DefaultDataDir() { return DataDirFor(AudienceOfThisRun()); }

// A link at the data folder or at one of its sub-folders would carry every file this
// program writes, elevated or not, to a place of the planter's choosing: such a folder
// is refused, and its path stays empty, which turns off what would live there.
bool AcceptDataFolder(const std::wstring& folder) {
  // Read only in the MovedAside case, where the line names where the old folder went.
  std::wstring moved_to;
  switch (platform::MakeGuardedFolder(folder, DataFolderAudience, &moved_to)) {
    case platform::GuardedFolder::IsLink:
      AppendActivity(L"[SECURITY] Folder refused, it is a link (junction or symbolic link): " + folder);
      return false;
    case platform::GuardedFolder::Untrusted:
      AppendActivity(L"[SECURITY] Folder refused, another account made it and it could not be moved aside: " +
                     folder);
      return false;
    case platform::GuardedFolder::MovedAside:
      // What another account put there (lists, index, sidecars) is never read.
      AppendActivity(L"[SECURITY] Folder made by another account moved aside, nothing in it is used: " + folder +
                     L" -> " + moved_to);
      return true;
    case platform::GuardedFolder::NotGuarded:
      AppendActivity(L"[SECURITY] Other accounts may still write to this folder (its access list could not be "
                     L"restricted): " + folder);
      return true;
    case platform::GuardedFolder::Ready:
    // Both end at true with no line, keeping the path, unlike the two refusals.
    case platform::GuardedFolder::Failed:  // writes into it simply fail, as they always did
      break;
  }
  return true;
}

// Each path is DataDir plus a fixed name: with an empty DataDir, EngineMarkerPath would be
// "\engine.marker".
void SetDataFilePaths() {
  EngineMarkerPath = DataDir + L"\\engine.marker";
  EngineMarkerBackupPath = DataDir + L"\\engine.marker.bak";
  AdminPreferencePath = DataDir + L"\\admin_preference.txt";
  TermsPath = DataDir + L"\\terms_accepted.txt";
  SafeHashesPath = DataDir + L"\\safe-hashes.txt";
  ScanIndexPath = DataDir + L"\\scan-index.dat";
  TelemetryPath = DataDir + L"\\telemetry.txt";
}

// Unlike AcceptDataFolder, writes no line, and MovedAside, NotGuarded, Ready and Failed all count
// as accepted.
bool RemakeDataFolder(const std::wstring& folder) {
  const platform::GuardedFolder state = platform::MakeGuardedFolder(folder, DataFolderAudience);
  return state != platform::GuardedFolder::IsLink && state != platform::GuardedFolder::Untrusted;
}

// QuarantineDir and SnapshotsDir are emptied too, though SetDataFilePaths does not set them.
void ResetDataPathsForTest() {
  for (std::wstring* path : {&DataDir, &QuarantineDir, &SnapshotsDir, &EngineMarkerPath,
                             &EngineMarkerBackupPath, &AdminPreferencePath, &TermsPath,
                             &SafeHashesPath, &ScanIndexPath, &TelemetryPath}) {
    path->clear();
  }
  TermsPending.store(true);
  DataFolderAudience = platform::FolderAudience::AdministratorsAndUser;
}
