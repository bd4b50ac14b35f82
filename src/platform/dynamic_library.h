#pragma once
// A shared library loaded at run time instead of linked, so that the process pays for loading it
// only when it is first needed.
#include <expected>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace kavlo {

class DynamicLibrary {
 public:
  // Loads the library with its symbols resolved at once and kept out of the global scope, so that
  // its dependencies do not slow down every later lookup. It stays loaded for the rest of the
  // process, as a linked one would. The error is the loader's text.
  [[nodiscard]] static std::expected<DynamicLibrary, std::string> open(const char* file_name);

  // Points `function` at the library's symbol `name`. False when the symbol is missing; error()
  // then holds the loader's text.
  template <class F>
  [[nodiscard]] bool bind(const char* name, F& function) {
    function = reinterpret_cast<F>(symbol(name));
    return function != nullptr;
  }

  // The loader's text for the last symbol that could not be bound.
  const std::string& error() const { return error_; }

 private:
  explicit DynamicLibrary(void* handle) : handle_(handle) {}
  void* symbol(const char* name);

  void* handle_;
  std::string error_;
};

// Loads `file_name` and fills a record of its functions with `bind_all(library, api)`, which answers
// whether every symbol was found. The error begins with `failure`.
template <class Api, class BindAll>
[[nodiscard]] std::expected<Api, std::string> load_functions(const char* file_name, std::string_view failure,
                                                             BindAll bind_all) {
  auto library = DynamicLibrary::open(file_name);
  if (!library) return std::unexpected(fmt::format("{}: {}", failure, library.error()));
  Api api{};
  if (!bind_all(*library, api)) return std::unexpected(fmt::format("{}: {}", failure, library->error()));
  return api;
}

}  // namespace kavlo
