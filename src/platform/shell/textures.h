#pragma once
// The two homes of texture pixels: OpenGL in the window, a table of fake handles in tests.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/shell.h"
#include "platform/shell/headless.h"

namespace kavlo::shell {

// Pictures wider or taller than the GPU's limit go up shrunk by a whole step, each texel the mean
// of a step x step block.
uint32_t shrink_step(uint32_t width, uint32_t height, uint32_t limit);
std::vector<uint8_t> shrink(uint32_t width, uint32_t height, std::span<const uint8_t> rgba, uint32_t step);
// Where a band of about `rows` rows from `first_row` ends in a picture shrunk by `step`: on a
// block's edge, so that each texel's block lies in one band, or at the picture's end.
uint32_t band_end(uint32_t first_row, uint32_t rows, uint32_t height, uint32_t step);

// A band of a picture shrunk by `step`: its own rows, the picture rows its texture holds (a texel
// row of each neighbour band more) and where it is drawn.
struct BandRows {
  uint32_t end = 0;
  uint32_t stored_first = 0, stored_end = 0;
  BandPlace place;
};
BandRows band_rows(uint32_t first_row, uint32_t rows, uint32_t height, uint32_t step);

class GlTextureStore final : public TextureStore {
 public:
  // `lookup` finds the functions of the context the textures are made in.
  explicit GlTextureStore(GlLookup lookup = nullptr) : lookup_(lookup) {}
  ImTextureID create(std::string_view name, uint32_t width, uint32_t height, std::span<const uint8_t> rgba) override;
  void update(ImTextureID id, uint32_t width, uint32_t height, std::span<const uint8_t> rgba) override;
  BandMade create_band(std::string_view name, uint32_t width, uint32_t height, std::span<const uint8_t> rgba,
                       uint32_t first_row, uint32_t rows) override;
  ImTextureID create_target(std::string_view name, uint32_t width, uint32_t height) override;
  void drawn(ImTextureID) override { ++changes_; }
  void update_bgra(ImTextureID id, uint32_t width, uint32_t height, size_t stride,
                   std::span<const uint8_t> bgra) override;
  GlLookup gl_lookup() const override { return lookup_; }
  bool software_gl() const override;
  // The GL context is going away: textures freed later have nothing left to free.
  void close() { closed_ = true; }
  // Counts every texture made, changed or freed: a frame drawn after a change may look different
  // with the same draw lists.
  uint64_t changes() const { return changes_; }

 private:
  struct Stored {
    uint32_t width = 0, height = 0;  // in texels, as shrunk for the GPU's limit
    bool operator==(const Stored&) const = default;
  };
  struct Spare {
    ImTextureID id;
    Stored size;
  };
  void free(ImTextureID id) override;
  static Stored stored_size(uint32_t width, uint32_t height);
  ImTextureID take_spare(Stored size);
  void fill(ImTextureID id, uint32_t width, uint32_t height, std::span<const uint8_t> rgba);

  GlLookup lookup_;
  mutable std::optional<bool> software_;  // asked of the context when first wanted
  bool closed_ = false;
  uint64_t changes_ = 0;
  std::map<ImTextureID, Stored> pictures_;  // made by create(), by size
  // Pictures freed lately, the newest first. The next picture of a folder mostly has the size of
  // one of them, and filling a texture again skips the driver's zeroing of fresh memory, which
  // was most of a step's time on the UI thread.
  std::deque<Spare> spares_;
};

class FakeTextureStore final : public TextureStore {
 public:
  ImTextureID create(std::string_view name, uint32_t width, uint32_t height, std::span<const uint8_t> rgba) override;
  void update(ImTextureID id, uint32_t width, uint32_t height, std::span<const uint8_t> rgba) override;
  BandMade create_band(std::string_view name, uint32_t width, uint32_t height, std::span<const uint8_t> rgba,
                       uint32_t first_row, uint32_t rows) override;
  ImTextureID create_target(std::string_view name, uint32_t width, uint32_t height) override;
  void drawn(ImTextureID id) override;
  void update_bgra(ImTextureID id, uint32_t width, uint32_t height, size_t stride,
                   std::span<const uint8_t> bgra) override;
  // All textures made, as made, in order, freed or not.
  const std::vector<TextureRecord>& created() const { return created_; }
  // Textures still owned (retired ones are no longer).
  std::vector<TextureRecord> live() const;
  // Still allocated: owned, or retired and waiting for the frame's end.
  bool allocated(ImTextureID id) const;
  std::optional<TextureRecord> record(ImTextureID id) const;

 private:
  void free(ImTextureID id) override;
  uintptr_t next_ = 0x1000;
  std::map<uintptr_t, TextureRecord> textures_;
  std::vector<TextureRecord> created_;
};

}  // namespace kavlo::shell
