#pragma once
// The command codes and the one request a frame carries out.
#include <cstdint>

namespace kavlo {

enum class AppAction : uint8_t {
  None = 0,
  Next = 1,
  Previous = 2,
  First = 3,
  Last = 4,
  ToggleFullscreen = 5,
  Back = 6,
  ToggleGrid = 7,
  OpenFile = 8,
  OpenFolder = 9,
  RegisterFileTypes = 10,
  RotateClockwise = 11,
  RotateCounterClockwise = 12,
  FlipVideo = 13,
  SaveOrientation = 14,
  FitToScreen = 15,
  ActualSize = 16,
  ZoomIn = 17,
  ZoomOut = 18,
  ToggleFitToWindow = 19,
  CycleSort = 20,
  ReverseSort = 21,
  SetSort = 22,
  ToggleStar = 23,
  ToggleStarredFilter = 24,
  Quit = 25,
  Delete = 26,
};

// One command per frame. arg_a: SetSort's key, Delete's "permanently", a key's Shift flag;
// arg_b: SetSort's "descending"; repeat: how far Next and Previous move.
struct ActionRequest {
  AppAction action = AppAction::None;
  uint8_t arg_a = 0;
  uint8_t arg_b = 0;
  uint64_t repeat = 1;

  bool operator==(const ActionRequest&) const = default;
};

}  // namespace kavlo
