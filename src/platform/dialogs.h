#pragma once
// The desktop's own open-file and open-folder dialogs. Both are modal, stay above the window they
// are given and run on the UI thread; the toolkit behind them starts on first use.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog_parent.h"

namespace kavlo::dialogs {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot, e.g. "jpg"
};

// The chosen file, or none when the dialog was cancelled or cannot be shown.
std::optional<std::filesystem::path> pick_file(const std::vector<FileFilter>& filters, const DialogParent& parent);
// The chosen folder, or none as for pick_file.
std::optional<std::filesystem::path> pick_folder(const DialogParent& parent);

}  // namespace kavlo::dialogs
