#pragma once
#include <sys/types.h>

#include <string>

namespace kavlo {

// A private X server with one screen of the given size ("1600x900x24"), for as long as the object
// lives.
class Xvfb {
 public:
  explicit Xvfb(const std::string& screen);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  // ":N", or empty when the server did not start.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace kavlo
