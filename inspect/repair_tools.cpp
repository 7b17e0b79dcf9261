/*
 * Runs repair tools from the system folder in Admin Mode, under a time limit, and streams their
 * output into the activity log. Output passes through a decoder that detects UTF-16LE or 8-bit
 * text before converting it. The extended admin scan runs its inspections as named guarded steps
 * and starts the repair sequence only when core boot files are missing. Recovery opens only after
 * the user confirms in a dialog.
 */
#include "inspect/repair_tools.h"

#include <string>

#include "app/core/activity_log.h"
#include "app/core/guarded_step.h"
#include "app/core/wide.h"
#include "inspect/boot_inspect.h"
#include "inspect/cross_view.h"
#include "inspect/restart_advice.h"
#include "inspect/service_scan.h"
#include "inspect/volume_check.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "scan/folder_walk.h"
#include "upkeep/admin_mode.h"

namespace {
constexpr std::size_t kShownOutputChars = 400;
// Bytes looked at before the form of the output is decided.
constexpr std::size_t kSniffBytes = 16;

// Output is shown in pieces: whenever more than 400 characters have gathered, their
// last 400 become one line and the rest is dropped.
struct OutputShown {
  ToolOutputDecoder decoder;
  std::wstring gathered;
  void Add(std::string_view bytes) {
    gathered += decoder.Add(bytes);
    if (gathered.size() <= kShownOutputChars) return;
    // For example, if 450 characters have gathered, characters 50 to 449 become the line and the
    // first 50 are lost.
    AppendActivity(L"[REPAIR] " + gathered.substr(gathered.size() - kShownOutputChars));
    gathered.clear();
  }
};

// Integer division truncates, so a limit of 150000 ms reads as "2 minutes".
std::wstring TimeLimitText() { return std::to_wstring(kOfficialToolTimeLimitMs / 60000) + L" minutes"; }
}  // namespace

// Bytes stay in waiting_ until the form is known, and nothing is returned before then.
std::wstring ToolOutputDecoder::Add(std::string_view bytes) {
  waiting_.append(bytes);
  if (form_ == Form::Unknown) {
    // A leading FF FE byte-order mark selects UTF-16 at once and is stripped, so it never appears
    // in the text.
    if (waiting_.size() >= 2 && waiting_[0] == '\xFF' && waiting_[1] == '\xFE') {
      form_ = Form::Utf16;
      waiting_.erase(0, 2);
    } else if (waiting_.size() >= kSniffBytes) {
      // Text in UTF-16LE has a zero high byte in every ASCII and Latin-1 character;
      // 8-bit text has no zero bytes at all.
      std::size_t odd_zeros = 0;
      std::size_t even_zeros = 0;
      for (std::size_t i = 0; i < kSniffBytes; ++i) (i % 2 != 0 ? odd_zeros : even_zeros) += waiting_[i] == '\0';
      // For example, "h\0e\0l\0l\0o\0..." gives 8 odd zeros and 0 even zeros, so it is read as
      // Utf16. Plain ASCII has no odd zeros and is read as Bytes. At least 4 odd zeros are
      // required, and more than twice the even ones.
      form_ = odd_zeros >= kSniffBytes / 4 && odd_zeros > 2 * even_zeros ? Form::Utf16 : Form::Bytes;
    } else {
      // Fewer than 16 bytes and no mark means waiting for more; if the output ends here, Finish
      // treats it as Bytes.
      return {};
    }
  }
  return Decode();
}

std::wstring ToolOutputDecoder::Finish() {
  // Output shorter than kSniffBytes with no mark is read as 8-bit text.
  if (form_ == Form::Unknown) form_ = Form::Bytes;
  std::wstring text = Decode();
  if (!waiting_.empty()) text += WidenSignedBytes(waiting_);  // half a unit at the very end
  waiting_.clear();
  return text;
}

std::wstring ToolOutputDecoder::Decode() {
  if (form_ == Form::Bytes) {
    std::wstring text = WidenSignedBytes(waiting_);
    waiting_.clear();
    return text;
  }
  // With 7 waiting bytes, 6 are decoded and the odd byte is kept to pair with the next chunk.
  const std::size_t whole = waiting_.size() / 2 * 2;
  std::wstring text = FromUtf16Le(std::string_view(waiting_).substr(0, whole));
  waiting_.erase(0, whole);
  return text;
}

// Returns true only when the tool started, finished within the limit, and exited with 0. Every
// other outcome returns false.
bool RunOfficialTool(const std::wstring& tool, const std::wstring& arguments, const std::wstring& display_name) {
  if (!AdminMode.load()) {
    AppendActivity(L"[REPAIR] Admin Mode required for official Windows repair tools.");
    return false;
  }
  const std::wstring system_folder = platform::SystemFolder();
  if (system_folder.empty()) return false;
  // The tool is addressed by its full path in the system folder, never through the search path.
  const std::wstring tool_path = system_folder + L"\\" + tool;
  if (!platform::PathExists(tool_path)) {  // errors outside "not found" throw to the step
    AppendActivity(L"[REPAIR] Official tool not found: " + tool_path);
    return false;
  }
  // The path is quoted so that a space in the system folder cannot split the program name.
  const std::wstring command_line = L"\"" + tool_path + L"\" " + arguments;
  OutputShown shown;
  const platform::ToolRun run = platform::RunToolCapturingOutput(
      tool_path, command_line, system_folder, kOfficialToolTimeLimitMs,
      [&] { AppendActivity(L"[REPAIR] Starting official tool: " + display_name); },
      [&](std::string_view bytes) { shown.Add(bytes); });
  // A failure to create the pipe returns without its own log line.
  if (!run.pipe_made) return false;
  if (!run.started) {
    AppendActivity(L"[REPAIR] Could not start " + tool);
    return false;
  }
  if (run.timed_out) {
    AppendActivity(L"[REPAIR] " + display_name + L" did not finish within " + TimeLimitText() +
                   L" and was ended, exit=" + std::to_wstring(run.exit_code));
    return false;
  }
  AppendActivity(L"[REPAIR] " + display_name + L" finished, exit=" + std::to_wstring(run.exit_code));
  return run.exit_code == 0;
}

namespace {
// Driver inspection runs as its own named step inside the sfc step, before sfc itself. bcdboot
// runs outside any guarded step and only while Admin Mode is still on.
void RunRepairSequence() {
  AppendActivity(L"[REPAIR] Boot files look incomplete. Official Windows tools will be used \u2014 Kestrune will not "
                 L"write the boot sector.");
  RunGuarded(L"sfc", [] {
    RunGuarded(L"driver-inspect", InspectInboxDrivers);
    RunOfficialTool(L"sfc.exe", L"/scannow", L"System File Checker");
  });
  RunGuarded(L"dism", [] {
    RunOfficialTool(L"dism.exe", L"/Online /Cleanup-Image /RestoreHealth", L"DISM RestoreHealth");
  });
  if (AdminMode.load()) RunOfficialTool(L"bcdboot.exe", L"C:\\Windows", L"bcdboot (official BCD rebuild)");
}
}  // namespace

// Steps run in a fixed order, and the repair sequence comes last, only when CoreBootFilesPresent
// reports a missing core file.
void RunAdminExtendedScan() {
  if (!AdminMode.load()) {
    AppendActivity(L"[ADMIN] Extended scan skipped (user mode).");
    return;
  }
  RunGuarded(L"volume-c", CheckSystemVolume);
  RunGuarded(L"cross-view", CrossViewScan);
  RunGuarded(L"admin-users", ScanAllUserFolders);
  // Admin Mode is checked again here, so the task scan is skipped if it was turned off after the
  // scan began.
  if (AdminMode.load()) RunGuarded(L"task-scan", ScanTaskCommands);
  RunGuarded(L"boot-inspect", InspectBootFolders);
  if (!CoreBootFilesPresent()) RunRepairSequence();
  AppendActivity(L"[ADMIN] Extended scan finished.");
}

void OpenWindowsRecovery() {
  if (!AdminMode.load()) {
    AppendActivity(L"[REPAIR] Admin Mode required to open Windows Recovery.");
    return;
  }
  // Choosing Yes schedules a restart into Advanced Startup after 60 seconds through shutdown.exe;
  // choosing No only logs the cancellation.
  const bool yes = platform::AskYesNoQuestion(
      L"Open official Windows Recovery (Advanced Startup) on reboot?\n\nUse Startup Repair and Safe Mode there. "
      L"Kestrune will not write the boot sector.\n\nThe PC will restart in 60 seconds if you choose Yes.",
      L"Windows Recovery");
  if (yes) {
    RunOfficialTool(L"shutdown.exe", L"/r /o /t 60 /c \"Kestrune opening Windows Recovery\"", L"Advanced Startup");
  } else {
    AppendActivity(L"[REPAIR] Recovery reboot cancelled.");
  }
}
