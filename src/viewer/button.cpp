// The button of the views and the cutting of texts that do not fit.
#include <imgui_internal.h>

#include <limits>

#include "viewer.h"

namespace kavlo {

std::optional<PointerButton> view_button(std::string_view label, ImVec2 size, const ButtonLook& look, bool secondary) {
  int colours = 1;
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, look.hovered_fill.value_or(kHoveredFill));
  if (look.text) {
    ImGui::PushStyleColor(ImGuiCol_Text, *look.text);
    ++colours;
  }
  if (look.fill) {
    ImGui::PushStyleColor(ImGuiCol_Button, *look.fill);
    ++colours;
  }
  const ImGuiButtonFlags flags = secondary ? ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight
                                           : ImGuiButtonFlags_MouseButtonLeft;
  const std::string id = display_text(label) + "###b";
  const bool pressed = ImGui::ButtonEx(id.c_str(), size, flags);
  ImGui::PopStyleColor(colours);
  if (ImGui::IsItemHovered()) {
    ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), kHoveredOutline,
                                        ImGui::GetStyle().FrameRounding, ImDrawFlags_None, 1.0f);
  }
  if (!pressed) return std::nullopt;
  return secondary && ImGui::IsMouseReleased(ImGuiMouseButton_Right) ? PointerButton::Secondary
                                                                     : PointerButton::Primary;
}

std::string cut_to_width(ImFont* font, float size, const std::string& shown, float width) {
  const float scale = size / font->FontSize;
  const auto advance = [&](unsigned c) { return font->GetCharAdvance(static_cast<ImWchar>(c)) * scale; };
  const char* const begin = shown.c_str();
  const char* const end = begin + shown.size();
  float total = 0;
  for (const char* p = begin; p < end;) {
    unsigned c = 0;
    p += ImTextCharFromUtf8(&c, p, end);
    total += advance(c);
  }
  if (total <= width) return shown;
  const std::string ellipsis = "\u2026";
  const float room = width - advance(0x2026);
  if (room < 0) return {};
  float used = 0;
  const char* p = begin;
  while (p < end) {
    unsigned c = 0;
    const int n = ImTextCharFromUtf8(&c, p, end);
    if (used + advance(c) > room) break;
    used += advance(c);
    p += n;
  }
  return std::string(begin, p) + ellipsis;
}

float text_width(std::string_view utf8, FontFace face, float size) {
  const std::string shown = display_text(utf8);
  return font(face, size)->CalcTextSizeA(size, std::numeric_limits<float>::max(), 0.0f, shown.c_str()).x;
}

}  // namespace kavlo
