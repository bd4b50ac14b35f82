#pragma once
// The toolkit counts its allocations on the current context (ImGuiIO::MetricsActiveAllocations),
// and the current context is one global for the whole process: a thread building a font atlas
// would count them on the UI thread's context while that thread uses it. The toolkit comes
// prebuilt, so its current context cannot be made per thread; instead the link sends its
// MemAlloc and MemFree through ours (CMakeLists.txt), and a thread marked here neither reads the
// current context nor counts: as if it had a context of its own, none.
namespace kavlo::shell {

// For its life, the toolkit's allocations on the calling thread are not counted on any context.
// For threads that build or free atlases, which no context refers to yet or any more.
class UncountedAllocations {
 public:
  UncountedAllocations();
  ~UncountedAllocations();
  UncountedAllocations(const UncountedAllocations&) = delete;
  UncountedAllocations& operator=(const UncountedAllocations&) = delete;

 private:
  bool outer_;
};

}  // namespace kavlo::shell
