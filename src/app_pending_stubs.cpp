// Stand-ins for the dialogs, deleting and saving orientation, which another branch brings.
#include "app.h"
#include "platform/dialogs.h"

namespace kavlo {

namespace dialogs {
std::optional<std::filesystem::path> pick_file(const std::vector<FileFilter>&) { return std::nullopt; }
std::optional<std::filesystem::path> pick_folder() { return std::nullopt; }
}  // namespace dialogs

void App::delete_current(bool) {}
void App::save_orientation(UiContext&) {}

}  // namespace kavlo
