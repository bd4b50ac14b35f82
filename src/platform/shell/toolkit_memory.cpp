#include "platform/shell/toolkit_memory.h"

#include <imgui.h>

#include <cstddef>

namespace kavlo::shell {

namespace {

thread_local bool uncounted = false;

// The functions the toolkit allocates with (its defaults: the program never sets them).
struct Allocator {
  ImGuiMemAllocFunc alloc = nullptr;
  ImGuiMemFreeFunc free = nullptr;
  void* user_data = nullptr;
};

Allocator toolkit_allocator() {
  Allocator a;
  ImGui::GetAllocatorFunctions(&a.alloc, &a.free, &a.user_data);
  return a;
}

}  // namespace

UncountedAllocations::UncountedAllocations() : outer_(uncounted) { uncounted = true; }

UncountedAllocations::~UncountedAllocations() { uncounted = outer_; }

}  // namespace kavlo::shell

// The linker's names for the toolkit's own ImGui::MemAlloc and ImGui::MemFree, and for ours that
// every call from outside the toolkit's imgui.o reaches: its font atlas code (imgui_draw.o,
// imgui_freetype.o) and ours. Unmarked threads get the toolkit's own, counter and all. A marked
// thread reads no context, not even the pointer to the current one, only the allocator functions,
// which nothing changes. Memory allocated uncounted is freed uncounted too: the atlases are freed
// by marked threads, and their pixels by the UI thread under a mark (window.cpp).
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {
void* __real__ZN5ImGui8MemAllocEm(std::size_t size);
void __real__ZN5ImGui7MemFreeEPv(void* ptr);

void* __wrap__ZN5ImGui8MemAllocEm(std::size_t size) {
  if (!kavlo::shell::uncounted) return __real__ZN5ImGui8MemAllocEm(size);
  const auto allocator = kavlo::shell::toolkit_allocator();
  return allocator.alloc(size, allocator.user_data);
}

void __wrap__ZN5ImGui7MemFreeEPv(void* ptr) {
  if (!kavlo::shell::uncounted) return __real__ZN5ImGui7MemFreeEPv(ptr);
  const auto allocator = kavlo::shell::toolkit_allocator();
  allocator.free(ptr, allocator.user_data);
}
}
// NOLINTEND(bugprone-reserved-identifier)
