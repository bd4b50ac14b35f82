#pragma once
// The native open-file and open-folder dialogs.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kavlo::dialogs {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

std::optional<std::filesystem::path> pick_file(const std::vector<FileFilter>& filters);
std::optional<std::filesystem::path> pick_folder();

}  // namespace kavlo::dialogs
