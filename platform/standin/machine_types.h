#pragma once
// The stand-in's records that both the machine and the tests' controls use.
#include <functional>
#include <string>
#include <vector>

namespace standin {

// Who owns a file or folder and who its list lets in (see SetPathSecurity).
struct PathSecurity {
  std::wstring owner;
  std::vector<std::wstring> grantees;
};

// A program started by its own path (see ProgramStarts).
struct ProgramStart {
  std::wstring program;       // the application name given to CreateProcessW
  std::wstring command_line;
  std::wstring folder;        // the current folder given ("" = ours)
  std::wstring window;        // "hidden", "shown" or "detached"
  bool operator==(const ProgramStart&) const = default;
};

// Who goes on writing a scripted tool's reads (see ScriptChattyTool).
enum class ToolWriter { Tool, Child };

// A thread the program started, recorded and not run (see StartedThreads).
struct StartedThread {
  std::wstring name;
  std::function<void()> body;
};

}  // namespace standin
