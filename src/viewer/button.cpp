// The button of the views and the cutting of texts that do not fit.
#include <imgui_internal.h>

#include <limits>
#include <vector>

#include "viewer.h"

namespace kavlo {

std::optional<PointerButton> view_button(std::string_view label, ImVec2 size, const ButtonLook& look, bool secondary) {
  // Counts the colours pushed, so that the single PopStyleColor below pops exactly those: the
  // hovered fill always, and text and fill only when set.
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
  // The "###b" part keeps the widget ID the same whatever the label says.
  const std::string id = display_text(label) + "###b";
  const bool pressed = ImGui::ButtonEx(id.c_str(), size, flags);
  ImGui::PopStyleColor(colours);
  if (ImGui::IsItemHovered()) {
    ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), kHoveredOutline,
                                        ImGui::GetStyle().FrameRounding, ImDrawFlags_None, 1.0f);
  }
  if (!pressed) return std::nullopt;
  // A press with the secondary option is secondary only when the right button was released this
  // frame; any other press is primary.
  return secondary && ImGui::IsMouseReleased(ImGuiMouseButton_Right) ? PointerButton::Secondary
                                                                     : PointerButton::Primary;
}

std::string cut_to_width(ImFont* font, float size, std::string_view text, float width) {
  const auto fits = [&](const std::string& shown) {
    return font->CalcTextSizeA(size, std::numeric_limits<float>::max(), 0.0f, shown.c_str()).x <= width;
  };
  std::string shown = display_text(text);
  if (fits(shown)) return shown;
  // Cut in logical order, then put in the order drawn: the text keeps its start, in any script.
  std::vector<size_t> ends;  // of each character
  // ends[i] is the byte offset just past character i, so that cuts fall between whole UTF-8
  // sequences.
  for (const char* p = text.data(); p < text.data() + text.size();) {
    unsigned c = 0;
    p += ImTextCharFromUtf8(&c, p, text.data() + text.size());
    ends.push_back(size_t(p - text.data()));
  }
  const auto cut = [&](size_t kept) {
    return display_text(std::string(text.substr(0, kept == 0 ? 0 : ends[kept - 1])) + "\u2026");
  };
  // When "…" alone is too wide, the result is empty.
  if (!fits(cut(0))) return {};
  // The most characters that fit with "…" after them.
  size_t low = 0, high = ends.size();
  while (high - low > 1) {
    const size_t middle = low + (high - low) / 2;
    (fits(cut(middle)) ? low : high) = middle;
  }
  return cut(low);
}

float text_width(std::string_view utf8, FontFace face, float size) {
  // Measured after display_text, as the text is drawn.
  const std::string shown = display_text(utf8);
  return font(face, size)->CalcTextSizeA(size, std::numeric_limits<float>::max(), 0.0f, shown.c_str()).x;
}

}  // namespace kavlo
