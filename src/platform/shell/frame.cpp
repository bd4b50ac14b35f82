#include "platform/shell/frame.h"

#include <algorithm>

#include "platform/shell_fonts.h"

namespace kavlo::shell {

ImGuiContext* create_toolkit_context() {
  ImFontAtlas& atlas = shared_font_atlas();
  ImGuiContext* context = ImGui::CreateContext(&atlas);
  ImGui::SetCurrentContext(context);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.FontDefault = font(FontFace::Proportional, kDefaultFontSize);
  return context;
}

void run_frame(InputCollector& collector, FrameInput& input, ImVec2 display_size, UiContext ui,
               const std::function<void(Frame&)>& draw) {
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = display_size;
  io.DeltaTime = std::max(input.dt, 1e-4f);
  collector.begin_frame(io, input, input.dt);
  ImGui::NewFrame();
  collector.end_frame(io, input);

  // The root area: the whole content area, no padding, no frame of its own.
  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize(display_size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  constexpr ImGuiWindowFlags kRootFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                          ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                          ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoScrollWithMouse;
  ImGui::Begin("##root", nullptr, kRootFlags);
  ImGui::PopStyleVar(3);
  Frame frame(std::move(ui), input, Rect{{0, 0}, display_size});
  draw(frame);
  ImGui::End();
  ImGui::Render();
}

}  // namespace kavlo::shell
