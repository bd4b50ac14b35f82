#pragma once
// Registration of kavlo with the desktop shell for the current user: a file type that opens
// images and videos, open-with entries for fourteen extensions, and "Open folder with Kavlo" in
// the context menu of folders, of a folder window's empty area and of drives. Everything lies
// under HKEY_CURRENT_USER\Software\Classes of our registry store, changed by each operation in one
// locked write; afterwards the store's entries are mirrored into the desktop entry and open-with
// lists that file managers read. Each operation returns its success text or its error text;
// nothing is rolled back after an error.
#include <expected>
#include <string>

namespace kavlo {

// The file type, the application key and the extensions, then the folder menu; tells the shell.
[[nodiscard]] std::expected<std::string, std::string> register_associations();
// The three context-menu entries.
[[nodiscard]] std::expected<std::string, std::string> register_folder_menu();
// Removes what register_associations wrote (leaving extensions that another program has since
// taken over), then the folder menu. Always succeeds.
[[nodiscard]] std::expected<std::string, std::string> unregister_associations();
// Removes the three context-menu entries. Always succeeds.
[[nodiscard]] std::expected<std::string, std::string> unregister_folder_menu();

}  // namespace kavlo
