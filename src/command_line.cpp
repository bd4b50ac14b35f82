/*
 * Finds the one command-line option that runs without a window, through a table in priority order,
 * and runs its registration operation or prints the usage text, turning the result into stream
 * output and an exit status. Both public functions share find_option, so the option reported and
 * the one applied always agree.
 */
#include "command_line.h"

#include <algorithm>
#include <array>
#include <expected>
#include <string_view>

#include "registration.h"

namespace kavlo {
namespace {

// Each option has two accepted spellings; its operation gives a success text or an error text.
struct OptionEntry {
  CommandLineOption option;
  std::array<std::string_view, 2> forms;
  std::expected<std::string, std::string> (*operation)();  // none for the usage text
};

// In priority order.
constexpr std::array<OptionEntry, 5> kOptions = {{
    {CommandLineOption::RegisterAssociations, {"--register-associations", "--register"}, register_associations},
    {CommandLineOption::RegisterFolderMenu, {"--register-folder-context", "--register-folder"}, register_folder_menu},
    {CommandLineOption::UnregisterAssociations, {"--unregister-associations", "--unregister"}, unregister_associations},
    {CommandLineOption::UnregisterFolderMenu,
     {"--unregister-folder-context", "--unregister-folder"},
     unregister_folder_menu},
    {CommandLineOption::Help, {"-h", "--help"}, nullptr},
}};

// Printed exactly as it stands by usage_text and for -h or --help.
constexpr std::string_view kUsage =
    "kavlo - a fast, minimalist photo and video viewer\n"
    "\n"
    "Usage:\n"
    "  kavlo [IMAGE_OR_FOLDER_PATH]\n"
    "  kavlo --register                  Register file types and file manager folder context menu\n"
    "  kavlo --register-folder           Register 'Open folder with Kavlo' in file manager\n"
    "  kavlo --unregister                Remove file associations and folder context menu\n"
    "  kavlo --unregister-folder         Remove 'Open folder with Kavlo' from file manager\n"
    "\n"
    "Keyboard & Mouse Controls:\n"
    "  →, Space, PgDown          Next image\n"
    "  ←, Backspace, PgUp        Previous image\n"
    "  Home / End                First / Last image in folder\n"
    "  Right Click + Mouse Wheel Fast speed jump through photos\n"
    "  Mouse Wheel or ↑ / ↓      Smooth zoom (magnetic 100% and fit-to-screen stops)\n"
    "  Left Click Drag           Pan zoomed image\n"
    "  Hover sides               Floating Next / Previous arrows\n"
    "  Double Click / F11        Toggle Fullscreen / Maximized\n"
    "  Esc                       Exit to normal windowed view\n"
    "  Del                       Move image to Trash\n"
    "  Shift + Del               Permanently delete image\n"
    "  Q                         Exit app immediately\n"
    "  R / L                     Rotate clockwise / counter-clockwise\n"
    "  S                         Save rotation losslessly to image file\n"
    "  0 / F                     Fit to screen / reset zoom\n"
    "  Ctrl + F                  Toggle Fit to Window (scales down large images, upscales small "
    "images)\n"
    "  1                         100% 1:1 pixel zoom\n"
    "  O                         Cycle sort mode (Filename Asc/Desc, Creation Date Asc/Desc)\n"
    "  Shift + O                 Reverse current sort order (Ascending / Descending)\n";

// The outer loop runs over the table, not the arguments, so table order decides: with "--help"
// before "--unregister" on the command line, UnregisterAssociations is still found, being earlier
// in the table.
const OptionEntry* find_option(std::span<const std::string> args) {
  for (const auto& entry : kOptions) {
    const bool present = std::any_of(args.begin(), args.end(), [&](const std::string& arg) {
      return arg == entry.forms[0] || arg == entry.forms[1];
    });
    if (present) return &entry;
  }
  return nullptr;
}

}  // namespace

std::optional<CommandLineOption> find_command_line_option(std::span<const std::string> args) {
  const OptionEntry* entry = find_option(args);
  if (!entry) return std::nullopt;
  return entry->option;
}

std::string usage_text() { return std::string(kUsage); }

std::optional<int> apply_command_line_options(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  const OptionEntry* entry = find_option(args);
  if (!entry) return std::nullopt;
  // Only the Help entry has no operation: the usage text goes to `out` and the status is 0.
  if (!entry->operation) {
    out << usage_text() << std::flush;
    return 0;
  }
  // The operation runs once; a failure writes "Error: " and its text to `err` and gives status 1.
  const auto result = entry->operation();
  if (!result) {
    err << "Error: " << result.error() << std::endl;
    return 1;
  }
  // Success text goes to `out`, flushed by std::endl, with status 0.
  out << *result << std::endl;
  return 0;
}

}  // namespace kavlo
