#pragma once
// The entry of the program's shared library, and where the executable finds it.
#include <memory>
#include <string>
#include <vector>

#include "app.h"
#include "first_look.h"

namespace kavlo {

// The library's file name, beside the executable.
inline constexpr const char* kAppLibrary = "libkavlo-app.so";
inline constexpr const char* kAppEntry = "kavlo_app_main";
// Runs the program with its arguments; returns (or ends the process with) its exit status.
using AppEntry = int (*)(const std::vector<std::string>& args, std::shared_ptr<FirstLook> first_look,
                         EarlyStart early_start);

}  // namespace kavlo
