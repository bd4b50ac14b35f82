#pragma once
// The command-line options that run without a window: the four registration operations and the
// usage text. They are whole arguments, compared exactly and case-sensitively.
#include <optional>
#include <ostream>
#include <span>
#include <string>

namespace kavlo {

enum class CommandLineOption {
  RegisterAssociations,    // --register-associations, --register
  RegisterFolderMenu,      // --register-folder-context, --register-folder
  UnregisterAssociations,  // --unregister-associations, --unregister
  UnregisterFolderMenu,    // --unregister-folder-context, --unregister-folder
  Help,                    // -h, --help
};

// The option that runs: one pass over all arguments (the program's own path included) per
// option, in the order above, so the first option of that order that appears anywhere wins.
std::optional<CommandLineOption> find_command_line_option(std::span<const std::string> args);

// The usage text, every line ended by a line break.
std::string usage_text();

// The first step of main: runs the option of the command line, if any, writing its success text
// (or the usage text) to `out` or "Error: " and its error text to `err`, and gives the exit
// status. None when there is no option and start-up goes on.
std::optional<int> apply_command_line_options(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace kavlo
