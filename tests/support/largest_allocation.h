#pragma once
// What a piece of work costs in memory: the largest single block it asks of operator new.
#include <cstddef>
#include <functional>

namespace kavlo {

// The largest block `work` asked for on the calling thread (0 when none). Blocks of other threads
// and of libraries that call malloc themselves are not seen.
std::size_t largest_allocation(const std::function<void()>& work);

}  // namespace kavlo
