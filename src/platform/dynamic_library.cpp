/*
 * Wraps dlopen and dlsym: open returns the loader's text on failure, while symbol keeps that text
 * in error_ and still returns null, so bind reports false.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

namespace kavlo {
namespace {

std::string loader_error() {
  const char* text = dlerror();
  return text ? text : "unknown error";
}

}  // namespace

std::expected<DynamicLibrary, std::string> DynamicLibrary::open(const char* file_name) {
  void* handle = dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return std::unexpected(loader_error());
  return DynamicLibrary(handle);
}

void* DynamicLibrary::symbol(const char* name) {
  void* address = dlsym(handle_, name);
  if (!address) error_ = loader_error();
  return address;
}

}  // namespace kavlo
