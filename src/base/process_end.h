#pragma once
// Ending the process while detached worker threads may still be decoding: the library statics
// they use (the thread pool's among them) must not be torn down under them, so no destructors of
// statics run. What was written is flushed first; a sanitizer build checks for leaks first.

namespace kavlo {

[[noreturn]] void end_process(int status);

}  // namespace kavlo
