#include "ui/gui_frame.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>

#include "app/core/guarded_step.h"
#include "platform/gui.h"

namespace {
constexpr ImWchar kEmDash = 0x2014;

// The built-in font has no em dash, which the program's own texts use: it gets a
// drawn glyph, a line across the middle of the character cell.
void AddEmDashGlyph(ImGuiIO& io) {
  ImFontConfig config;
  config.SizePixels = 13.0f;  // the built-in font's own size: 7 pixels per character
  ImFont* font = io.Fonts->AddFontDefault(&config);
  const float size = config.SizePixels;
  const float advance = size * 7.0f / 13.0f;
  const int width = static_cast<int>(advance);
  const int height = static_cast<int>(size);
  const int rect_id = io.Fonts->AddCustomRectFontGlyph(font, kEmDash, width, height, advance);
  io.Fonts->Build();
  unsigned char* pixels = nullptr;
  int atlas_width = 0;
  int atlas_height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &atlas_width, &atlas_height);
  const ImFontAtlasCustomRect* rect = io.Fonts->GetCustomRectByIndex(rect_id);
  if (!pixels || !rect || !rect->IsPacked()) return;
  const int row = rect->Y + height / 2;
  for (int x = rect->X; x < rect->X + width; ++x) {
    reinterpret_cast<ImU32*>(pixels)[row * atlas_width + x] = IM_COL32(255, 255, 255, 255);
  }
}
}  // namespace

void InitGuiLibrary() {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // no settings file is ever written
  ImGui::StyleColorsDark();
  AddEmDashGlyph(io);
  platform::GuiInitBackends();
}

void ShutdownGuiLibrary() {
  platform::GuiShutdownBackends();
  ImGui::DestroyContext();
}

void DrawGuiFrame(const std::function<void()>& draw_dashboard) {
  platform::GuiBackendsNewFrame();
  ImGui::NewFrame();
  if (!RunGuarded(L"gui-frame", draw_dashboard)) {
    // Close whatever the faulted drawing left open so that the frame can end.
    ImGui::ErrorCheckEndFrameRecover(nullptr, nullptr);
  }
  ImGui::Render();
}

namespace {
constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

// FNV-1a, 64 bits: a changed byte anywhere changes the fingerprint.
void Mix(uint64_t& print, const void* bytes, std::size_t size) {
  const auto* byte = static_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < size; ++i) print = (print ^ byte[i]) * kFnvPrime;
}

template <typename T>
void MixValue(uint64_t& print, const T& value) {
  Mix(print, &value, sizeof value);
}

// Vertices are mixed in as their bytes, so their layout must have no padding.
static_assert(sizeof(ImDrawVert) == 2 * sizeof(ImVec2) + sizeof(ImU32));
}  // namespace

uint64_t DrawnFrameFingerprint() {
  const ImDrawData* data = ImGui::GetDrawData();
  uint64_t print = kFnvOffset;
  if (!data || !data->Valid) return print;
  MixValue(print, data->DisplayPos);
  MixValue(print, data->DisplaySize);
  MixValue(print, data->FramebufferScale);
  MixValue(print, data->CmdListsCount);
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    MixValue(print, list->VtxBuffer.Size);
    Mix(print, list->VtxBuffer.Data, list->VtxBuffer.size_in_bytes());
    MixValue(print, list->IdxBuffer.Size);
    Mix(print, list->IdxBuffer.Data, list->IdxBuffer.size_in_bytes());
    MixValue(print, list->CmdBuffer.Size);
    // Field by field: the command's padding bytes are never set.
    for (const ImDrawCmd& command : list->CmdBuffer) {
      MixValue(print, command.ClipRect);
      MixValue(print, command.TextureId);
      MixValue(print, command.VtxOffset);
      MixValue(print, command.IdxOffset);
      MixValue(print, command.ElemCount);
      MixValue(print, command.UserCallback);
      MixValue(print, command.UserCallbackData);
    }
  }
  return print;
}

void PresentGuiFrame(bool vsync) { platform::GuiRenderAndPresent(vsync); }
