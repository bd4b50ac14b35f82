#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include <imgui_freetype.h>
#include <malloc.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/file_read.h"
#include "base/utf8.h"
#include "platform/shell/font_updates.h"
#include "platform/shell/fonts.h"
#include "platform/shell/symbols.h"
#include "platform/shell/toolkit_memory.h"
#include "platform/shell/visual_text.h"

namespace kavlo {

namespace {

// What the texts of the views use: Latin-1, punctuation, arrows and symbols; the stand-ins'
// glyphs come on top (symbols.h). Only these are in the first atlas, so that it is quick to make:
// the first frame waits for it.
const ImWchar kTextRanges[] = {
    0x0020, 0x007E, 0x00A0, 0x00FF, 0x2000, 0x206F, 0x20A0, 0x20BF, 0x2190, 0x21FF, 0x2212,
    0x2212, 0x2299, 0x2299, 0x22A1, 0x22A1, 0x23E9, 0x23FA, 0x25A0, 0x25FF, 0x2605, 0x2606,
    0x2699, 0x2699, 0x26F6, 0x26F6, 0x27F2, 0x27F3, 0x2922, 0x2922, 0,
};
// Latin, Greek and Cyrillic for most file names: asked for from the start, they come with the
// first rebuild, made while the first picture is on its way.
const ImWchar kNameRanges[] = {0x0100, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0};

// Characters with a 16-bit glyph code.
using CharSet = std::bitset<0x10000>;

CharSet chars_of(const ImWchar* ranges) {
  CharSet chars;
  for (const ImWchar* r = ranges; r[0]; r += 2)
    for (char32_t c = r[0]; c <= r[1]; ++c) chars.set(c);
  return chars;
}

// The characters the faces and the symbol font are asked for at start-up.
CharSet startup_chars() { return chars_of(kTextRanges) | chars_of(kNameRanges); }

// The toolkit's form of a set: pairs of first and last character, then a zero.
std::vector<ImWchar> ranges_of(const CharSet& chars) {
  std::vector<ImWchar> ranges;
  for (size_t c = 1; c < chars.size(); ++c) {
    if (!chars[c]) continue;
    const size_t first = c;
    while (c + 1 < chars.size() && chars[c + 1]) ++c;
    ranges.insert(ranges.end(), {ImWchar(first), ImWchar(c)});
  }
  ranges.push_back(0);
  return ranges;
}

using FontBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// A font that fontconfig picked for characters the faces and the symbol font lack.
struct FallbackFont {
  std::string file;
  int index = 0;  // face in a collection
  std::vector<ImWchar> ranges;
};

// The characters an atlas is built for and where they come from.
struct GlyphPlan {
  std::vector<ImWchar> ranges;  // the faces and the symbol font
  std::vector<FallbackFont> fallbacks;
};

struct FaceSizes {
  FontFace face;
  std::span<const float> sizes;
};
// The title and symbols size: no name or message is drawn this large, so its fonts get the
// texts' characters alone, neither the names' ranges nor fallback fonts. Those would make up a
// third of the atlas.
constexpr float kTitleSize = 32;
constexpr float kProportionalSizes[] = {9, 10, 11, 12, 13, 14, 15, 16, kTitleSize};
constexpr float kStrongSizes[] = {12, 13, 14, 16, kTitleSize};
constexpr float kItalicSizes[] = {12};
constexpr float kMonospaceSizes[] = {12};
constexpr FaceSizes kBaked[] = {
    {FontFace::Proportional, kProportionalSizes},
    {FontFace::Strong, kStrongSizes},
    {FontFace::Italic, kItalicSizes},
    {FontFace::Monospace, kMonospaceSizes},
};

struct BakedFont {
  FontFace face;
  float size;
  ImFont* font;
};

struct FontFiles {
  std::string proportional, strong, italic, monospace, symbols;
};

// The best match for `pattern` (destroyed here), or null.
FcPattern* best_match(FcPattern* pattern) {
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  return match;
}

std::string file_in(FcPattern* match) {
  FcChar8* file = nullptr;
  if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) return reinterpret_cast<char*>(file);
  return {};
}

std::string matched_file(FcPattern* pattern) {
  FcPattern* match = best_match(pattern);
  std::string path = file_in(match);
  if (match) FcPatternDestroy(match);
  return path;
}

std::string find_family(const char* family, int weight, int slant) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(pattern, FC_WEIGHT, weight);
  FcPatternAddInteger(pattern, FC_SLANT, slant);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  return matched_file(pattern);
}

// The font that has the symbols DejaVu lacks.
std::string find_symbols() {
  FcPattern* pattern = FcPatternCreate();
  FcCharSet* chars = FcCharSetCreate();
  for (FcChar32 c : {0x1F4BEu, 0x23F8u, 0x26F6u}) FcCharSetAddChar(chars, c);
  FcPatternAddCharSet(pattern, FC_CHARSET, chars);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcCharSetDestroy(chars);
  return matched_file(pattern);
}

FontFiles find_fonts() {
  FcInit();
  return {
      .proportional = find_family("DejaVu Sans", FC_WEIGHT_REGULAR, FC_SLANT_ROMAN),
      .strong = find_family("DejaVu Sans", FC_WEIGHT_BOLD, FC_SLANT_ROMAN),
      .italic = find_family("DejaVu Sans", FC_WEIGHT_REGULAR, FC_SLANT_OBLIQUE),
      .monospace = find_family("DejaVu Sans Mono", FC_WEIGHT_REGULAR, FC_SLANT_ROMAN),
      .symbols = find_symbols(),
  };
}

// A font that has some of `chars`, as fontconfig ranks them (coverage first), and which of them.
struct CoveringFont {
  std::string file;
  int index = 0;
  CharSet covered;
};

std::optional<CoveringFont> font_covering(const CharSet& chars) {
  FcPattern* pattern = FcPatternCreate();
  FcCharSet* wanted = FcCharSetCreate();
  for (size_t c = 0; c < chars.size(); ++c)
    if (chars[c]) FcCharSetAddChar(wanted, FcChar32(c));
  FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcPatternAddBool(pattern, FC_COLOR, FcFalse);  // the builder draws colour glyphs blank
  FcCharSetDestroy(wanted);
  FcPattern* match = best_match(pattern);
  if (!match) return std::nullopt;
  CoveringFont font{.file = file_in(match), .index = 0, .covered = {}};
  FcCharSet* has = nullptr;
  if (FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch)
    for (size_t c = 0; c < chars.size(); ++c)
      if (chars[c] && FcCharSetHasChar(has, FcChar32(c))) font.covered.set(c);
  FcPatternGetInteger(match, FC_INDEX, 0, &font.index);
  FcPatternDestroy(match);
  if (font.file.empty() || font.covered.none()) return std::nullopt;
  return font;
}

// The contents of a font file, shared by every face and size a build makes from it. Kept only
// while some build holds them (several megabytes that a built atlas no longer reads); a later
// rebuild reads the file again. Null when the file cannot be read. Never destroyed: a rebuild
// may still be running at the end.
FontBytes font_bytes(const std::string& file) {
  static auto* mutex = new std::mutex;
  static auto* read = new std::map<std::string, std::weak_ptr<const std::vector<std::uint8_t>>>;
  if (file.empty()) return nullptr;
  std::lock_guard lock(*mutex);
  std::weak_ptr<const std::vector<std::uint8_t>>& entry = (*read)[file];
  if (FontBytes held = entry.lock()) return held;
  auto bytes = read_regular_file(file);
  if (!bytes || bytes->empty()) return nullptr;
  FontBytes shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
  entry = shared;
  return shared;
}

// The files of the faces and the symbol font, held for as long as a build reads them.
std::vector<FontBytes> hold_faces(const FontFiles& files) {
  std::vector<FontBytes> held;
  for (const std::string* file : {&files.proportional, &files.strong, &files.italic, &files.monospace, &files.symbols})
    held.push_back(font_bytes(*file));
  return held;
}

// Fonts for `missing`, the best coverage first; characters no font has stay out. Their bytes are
// added to `held` for the build.
std::vector<FallbackFont> find_fallbacks(CharSet missing, std::vector<FontBytes>& held) {
  constexpr size_t kMostFallbacks = 8;
  std::vector<FallbackFont> fallbacks;
  while (missing.any() && fallbacks.size() < kMostFallbacks) {
    auto found = font_covering(missing);
    if (!found) break;
    missing &= ~found->covered;
    if (auto data = font_bytes(found->file)) {
      held.push_back(std::move(data));
      fallbacks.push_back({found->file, found->index, ranges_of(found->covered)});
    }
  }
  return fallbacks;
}

// Styling the symbol font gets so that it matches the face it is merged into.
unsigned symbol_style(FontFace face) {
  switch (face) {
    case FontFace::Strong:
      return ImGuiFreeTypeBuilderFlags_Bold;
    case FontFace::Italic:
      return ImGuiFreeTypeBuilderFlags_Oblique;
    default:
      return 0;
  }
}

const std::string& file_of(const FontFiles& files, FontFace face) {
  switch (face) {
    case FontFace::Strong:
      return files.strong;
    case FontFace::Italic:
      return files.italic;
    case FontFace::Monospace:
      return files.monospace;
    default:
      return files.proportional;
  }
}

// A glyph rendered by FreeType, waiting to be copied into the atlas.
struct PendingGlyph {
  ImFont* font;
  ImWchar code;
  int rect;
  int top;   // bitmap top above the baseline
  int left;  // bitmap left of the pen position
  float advance;
  int width, height, pitch;
  std::vector<unsigned char> pixels;
};

// A font file opened with FreeType: which characters it has, and single glyphs rendered from it.
class GlyphSource {
 public:
  explicit GlyphSource(FontBytes data) : data_(std::move(data)) {
    if (!data_ || FT_Init_FreeType(&library_) != 0) return;
    if (FT_New_Memory_Face(library_, data_->data(), FT_Long(data_->size()), 0, &face_) != 0) face_ = nullptr;
  }
  ~GlyphSource() {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }
  GlyphSource(const GlyphSource&) = delete;
  GlyphSource& operator=(const GlyphSource&) = delete;

  bool has(char32_t c) const { return face_ && FT_Get_Char_Index(face_, c) != 0; }

  // Sized the way the toolkit's FreeType builder sizes merged fonts.
  std::optional<PendingGlyph> render(char32_t c, float size, FontFace style) {
    if (!face_) return std::nullopt;
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    request.height = FT_Long(std::floor(size * 64));
    if (FT_Request_Size(face_, &request) != 0) return std::nullopt;
    const FT_UInt index = FT_Get_Char_Index(face_, c);
    if (index == 0 || FT_Load_Glyph(face_, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) != 0) return std::nullopt;
    if (style == FontFace::Strong) FT_GlyphSlot_Embolden(face_->glyph);
    if (style == FontFace::Italic) FT_GlyphSlot_Oblique(face_->glyph);
    if (FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) != 0) return std::nullopt;
    const FT_Bitmap& bitmap = face_->glyph->bitmap;
    PendingGlyph glyph{};
    glyph.width = int(bitmap.width);
    glyph.height = int(bitmap.rows);
    glyph.pitch = bitmap.pitch;
    glyph.top = face_->glyph->bitmap_top;
    glyph.pixels.assign(bitmap.buffer, bitmap.buffer + size_t(std::abs(bitmap.pitch)) * bitmap.rows);
    glyph.advance = float((face_->glyph->advance.x + 63) >> 6);
    glyph.left = face_->glyph->bitmap_left;
    return glyph;
  }

 private:
  FontBytes data_;  // FreeType reads the face from it
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

// The toolkit copies font data it is told it does not own. It is handed the shared bytes as its
// own and told otherwise once they are in: it neither copies nor frees them.
ImFont* add_from(ImFontAtlas& atlas, const FontBytes& data, float size, ImFontConfig config, const ImWchar* ranges) {
  if (!data) return nullptr;
  config.FontDataOwnedByAtlas = true;
  ImFont* font =
      atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(data->data()), int(data->size()), size, &config, ranges);
  atlas.ConfigData.back().FontDataOwnedByAtlas = false;
  return font;
}

ImFont* add_font(ImFontAtlas& atlas, const FontFiles& files, const GlyphPlan& plan, FontFace face, float size) {
  const bool title = size >= kTitleSize;
  const ImWchar* ranges = title ? kTextRanges : plan.ranges.data();
  ImFontConfig config;
  config.SizePixels = size;
  ImFont* font = add_from(atlas, font_bytes(file_of(files, face)), size, config, ranges);
  if (!font) font = atlas.AddFontDefault(&config);
  ImFontConfig merge;
  merge.MergeMode = true;
  merge.FontBuilderFlags = symbol_style(face);
  add_from(atlas, font_bytes(files.symbols), size, merge, ranges);
  if (title) return font;
  // Each character comes from the first of the fonts that has it.
  for (const FallbackFont& fallback : plan.fallbacks) {
    merge.FontNo = fallback.index;
    add_from(atlas, font_bytes(fallback.file), size, merge, fallback.ranges.data());
  }
  return font;
}

// One face at one size, with the work its glyphs take (their area).
struct BakeJob {
  FontFace face;
  float size;
  // Each font also costs about as much as the glyphs of a 32-pixel one, whatever its size:
  // loading its faces, merging the symbol font, packing its rectangles.
  float cost() const { return 1024.0f + size * size; }
};

// A share of the fonts, rasterised by a thread of its own into an atlas of the common width.
struct AtlasPart {
  ImFontAtlas atlas;
  std::vector<BakedFont> baked;
};

struct SharedFonts {
  std::shared_ptr<const GlyphPlan> plan;  // its ranges outlive the fonts
  ImFontAtlas atlas;
  std::vector<BakedFont> baked;
  std::vector<std::unique_ptr<AtlasPart>> parts;  // own the font configurations the fonts point to
};

constexpr int kAtlasWidth = 2048;
constexpr std::size_t kParts = 4;

void copy_into_atlas(ImFontAtlas& atlas, const PendingGlyph& glyph) {
  const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(glyph.rect);
  for (int y = 0; y < glyph.height; ++y) {
    const unsigned char* row = glyph.pixels.data() + size_t(y) * size_t(std::abs(glyph.pitch));
    unsigned char* out = atlas.TexPixelsAlpha8 + size_t(rect->Y + y) * size_t(atlas.TexWidth) + rect->X;
    std::copy(row, row + glyph.width, out);
  }
  // Placed on the baseline of the font it belongs to, which is known only now.
  for (ImFontGlyph& g : glyph.font->Glyphs) {
    if (g.Codepoint != glyph.code) continue;
    g.Y0 = std::round(glyph.font->Ascent) - float(glyph.top);
    g.Y1 = g.Y0 + float(glyph.height);
  }
}

std::unique_ptr<AtlasPart> build_part(const FontFiles& files, const GlyphPlan& plan, const std::vector<BakeJob>& jobs) {
  auto part = std::make_unique<AtlasPart>();
  ImFontAtlas& atlas = part->atlas;
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas.FontBuilderFlags = 0;
  atlas.TexDesiredWidth = kAtlasWidth;
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;  // the parts are stacked into one picture
  std::vector<FontBytes> held = hold_faces(files);
  for (const FallbackFont& fallback : plan.fallbacks) held.push_back(font_bytes(fallback.file));
  GlyphSource symbols(font_bytes(files.symbols));
  std::map<FontFace, GlyphSource> faces;
  std::vector<PendingGlyph> pending;
  for (const BakeJob& job : jobs) {
    ImFont* font = add_font(atlas, files, plan, job.face, job.size);
    font->FallbackChar = shell::kMissingGlyph;
    part->baked.push_back({job.face, job.size, font});
    GlyphSource& face = faces.try_emplace(job.face, font_bytes(file_of(files, job.face))).first->second;
    for (size_t i = 0; i < shell::kStandInChars.size(); ++i) {
      // From the first font that has it, as merged: the face's file is in its style already.
      const char32_t c = shell::kStandInChars[i];
      auto glyph =
          face.has(c) ? face.render(c, job.size, FontFace::Proportional) : symbols.render(c, job.size, job.face);
      if (!glyph) continue;
      glyph->font = font;
      glyph->code = ImWchar(shell::kFirstStandIn + i);
      glyph->rect = atlas.AddCustomRectFontGlyph(font, glyph->code, glyph->width, glyph->height, glyph->advance,
                                                 ImVec2(float(glyph->left), 0));
      pending.push_back(std::move(*glyph));
    }
  }
  if (!atlas.Build() || !atlas.TexPixelsAlpha8 || atlas.TexWidth != kAtlasWidth) {
    std::fputs("kavlo: the font atlas could not be built\n", stderr);
    std::abort();
  }
  for (const PendingGlyph& glyph : pending) copy_into_atlas(atlas, glyph);
  return part;
}

// Shares of about equal work: the costliest job first, each to the least loaded share.
std::vector<std::vector<BakeJob>> share_out() {
  std::vector<BakeJob> jobs;
  for (const FaceSizes& face : kBaked)
    for (float size : face.sizes) jobs.push_back({face.face, size});
  std::ranges::stable_sort(jobs, std::greater<>{}, &BakeJob::cost);
  std::vector<std::vector<BakeJob>> shares(kParts);
  std::vector<float> load(kParts, 0.0f);
  for (const BakeJob& job : jobs) {
    const auto least = std::ranges::min_element(load) - load.begin();
    shares[size_t(least)].push_back(job);
    load[size_t(least)] += job.cost();
  }
  return shares;
}

// Stacks the parts' pictures into the shared atlas, top to bottom. The fonts move over to it with
// their texture coordinates remapped; the white pixel and the line shapes come from the first part.
void stack_parts(SharedFonts& fonts) {
  ImFontAtlas& atlas = fonts.atlas;
  int height = 0;
  for (const auto& part : fonts.parts) height += part->atlas.TexHeight;
  atlas.TexWidth = kAtlasWidth;
  atlas.TexHeight = height;
  atlas.TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(size_t(kAtlasWidth) * size_t(height)));
  int top = 0;
  for (const auto& part : fonts.parts) {
    ImFontAtlas& from = part->atlas;
    std::copy_n(from.TexPixelsAlpha8, size_t(from.TexWidth) * size_t(from.TexHeight),
                atlas.TexPixelsAlpha8 + size_t(top) * size_t(kAtlasWidth));
    from.ClearTexData();  // only the shared atlas's pixels are needed from now on
    const float scale = float(from.TexHeight) / float(height), offset = float(top) / float(height);
    const auto v = [&](float coordinate) { return coordinate * scale + offset; };
    for (ImFont* font : from.Fonts) {
      for (ImFontGlyph& g : font->Glyphs) {
        g.V0 = v(g.V0);
        g.V1 = v(g.V1);
      }
      font->ContainerAtlas = &atlas;
      atlas.Fonts.push_back(font);
    }
    from.Fonts.clear();  // owned by the shared atlas now
    if (top == 0) {
      atlas.TexUvWhitePixel = ImVec2(from.TexUvWhitePixel.x, v(from.TexUvWhitePixel.y));
      for (int i = 0; i <= IM_DRAWLIST_TEX_LINES_WIDTH_MAX; ++i) {
        const ImVec4& line = from.TexUvLines[i];
        atlas.TexUvLines[i] = ImVec4(line.x, v(line.y), line.z, v(line.w));
      }
    }
    fonts.baked.insert(fonts.baked.end(), part->baked.begin(), part->baked.end());
    top += from.TexHeight;
  }
  atlas.TexUvScale = ImVec2(1.0f / float(atlas.TexWidth), 1.0f / float(atlas.TexHeight));
  atlas.TexReady = true;
}

// Looked up once, by whichever part needs them first. Never destroyed: the parts may still be
// reading them when the process ends.
const FontFiles& font_files() {
  static const auto* files = new FontFiles(find_fonts());
  return *files;
}

using PartBuild = std::future<std::unique_ptr<AtlasPart>>;
using Plan = std::shared_ptr<const GlyphPlan>;

// Starts building every share but the first, each on a thread of its own. Every thread that builds
// or frees an atlas allocates uncounted: the current toolkit context is the UI thread's.
std::vector<PartBuild> start_parts(std::vector<std::vector<BakeJob>>& shares, const Plan& plan) {
  std::vector<PartBuild> others;
  for (size_t i = 1; i < shares.size(); ++i)
    others.push_back(std::async(std::launch::async, [plan, jobs = std::move(shares[i])] {
      const shell::UncountedAllocations uncounted;
      return build_part(font_files(), *plan, jobs);
    }));
  return others;
}

SharedFonts* build_fonts(Plan plan, std::vector<BakeJob> first, std::vector<PartBuild> others) {
  auto* fonts = new SharedFonts;
  fonts->plan = plan;
  fonts->parts.push_back(build_part(font_files(), *plan, first));
  for (auto& other : others) fonts->parts.push_back(other.get());
  stack_parts(*fonts);
  return fonts;
}

// Allocates uncounted, as the threads of the other shares do (start_parts).
SharedFonts* build_startup_fonts(Plan plan, std::vector<BakeJob> first, std::vector<PartBuild> others) {
  const shell::UncountedAllocations uncounted;
  return build_fonts(std::move(plan), std::move(first), std::move(others));
}

// Rasterising every face and size takes a good part of a second on one core: it runs on threads
// of their own while the window and the first picture are being made. They are all started at
// once, by the caller: a thread started later could wait for a library being loaded meanwhile.
// Never destroyed: the start-up atlas is replaced only when a rebuilt one is installed.
const std::shared_future<SharedFonts*>& font_build() {
  static const auto* build = [] {
    auto plan = std::make_shared<const GlyphPlan>(
        GlyphPlan{.ranges = {std::begin(kTextRanges), std::end(kTextRanges)}, .fallbacks = {}});
    auto shares = share_out();
    auto others = start_parts(shares, plan);
    return new std::shared_future<SharedFonts*>(
        std::async(std::launch::async, build_startup_fonts, plan, std::move(shares[0]), std::move(others)));
  }();
  return *build;
}

// The atlas the toolkit contexts draw with. UI thread.
SharedFonts*& installed_fonts() {
  static SharedFonts* fonts = nullptr;
  return fonts;
}

SharedFonts& shared_fonts() {
  SharedFonts*& fonts = installed_fonts();
  if (!fonts) fonts = font_build().get();
  return *fonts;
}

// ---- Growing the atlas ---------------------------------------------------------------------------

// The start-up ranges cover the texts and most Latin, Greek and Cyrillic names; what else a
// name or a message needs is found here: in the faces and the symbol font, else in the fonts
// fontconfig picks for it.
GlyphPlan plan_for(const CharSet& wanted, std::vector<FontBytes>& held) {
  const FontFiles& files = font_files();
  const GlyphSource face(font_bytes(files.proportional)), symbols(font_bytes(files.symbols));
  CharSet missing = wanted & ~startup_chars();
  for (size_t c = 0; c < missing.size(); ++c)
    if (missing[c] && (face.has(char32_t(c)) || symbols.has(char32_t(c)))) missing.reset(c);
  return {ranges_of(wanted), find_fallbacks(missing, held)};
}

// Built like the start-up atlas, on threads of its own. The files are read once for all parts.
SharedFonts* rebuild_fonts(const CharSet& wanted) {
  std::vector<FontBytes> held = hold_faces(font_files());
  auto plan = std::make_shared<const GlyphPlan>(plan_for(wanted, held));
  auto shares = share_out();
  auto others = start_parts(shares, plan);
  return build_fonts(plan, std::move(shares[0]), std::move(others));
}

// The characters asked for and the rebuild that brings them. Never destroyed: a rebuild may
// still be running when the process ends.
struct GlyphRequests {
  std::mutex mutex;
  CharSet asked = startup_chars();  // in the atlas or on their way, or in no font at all
  bool pending = true;              // asked for since the last rebuild started (the names' ranges)
  ContextHandle waker;              // asks for the frame that installs the rebuilt atlas
  std::optional<std::shared_future<SharedFonts*>> running;
};

GlyphRequests& requests() {
  static auto* requests = new GlyphRequests;
  return *requests;
}

void start_rebuild(GlyphRequests& r) {
  std::promise<SharedFonts*> done;
  r.running = done.get_future().share();
  r.pending = false;
  std::thread([done = std::move(done), wanted = r.asked]() mutable {
    {
      const shell::UncountedAllocations uncounted;
      done.set_value(rebuild_fonts(wanted));
    }
    // The window that asked meanwhile, also for characters already on their way.
    ContextHandle waker;
    {
      std::lock_guard lock(requests().mutex);
      waker = requests().waker;
    }
    if (waker) waker->request_repaint();
  }).detach();
}

std::vector<ImGuiContext*>& toolkit_contexts() {
  static std::vector<ImGuiContext*> contexts;
  return contexts;
}

// Every toolkit context moves to `fonts` at once; then nothing refers to the old atlas any more.
void install(SharedFonts* fonts) {
  SharedFonts* old = &shared_fonts();
  installed_fonts() = fonts;
  ImGuiContext* current = ImGui::GetCurrentContext();
  for (ImGuiContext* context : toolkit_contexts()) {
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts = &fonts->atlas;
    io.FontDefault = font(FontFace::Proportional, kDefaultFontSize);
  }
  ImGui::SetCurrentContext(current);
  // Freeing its glyphs and font data takes a good part of a frame. The threads that built the
  // atlases leave their allocator arenas holding what they freed (about 17 MB after the first
  // rebuild): given back to the system here.
  std::thread([old] {
    const shell::UncountedAllocations uncounted;
    delete old;
    malloc_trim(0);
  }).detach();
}

}  // namespace

void prepare_fonts() { (void)font_build(); }

ImFontAtlas& shared_font_atlas() { return shared_fonts().atlas; }

ImFont* font(FontFace face, float size) {
  const BakedFont* best = nullptr;
  for (const BakedFont& baked : shared_fonts().baked) {
    if (baked.face != face) continue;
    if (!best || std::fabs(baked.size - size) < std::fabs(best->size - size)) best = &baked;
  }
  return best->font;
}

namespace shell {

void track_fonts_of(ImGuiContext* context) { toolkit_contexts().push_back(context); }

void untrack_fonts_of(ImGuiContext* context) { std::erase(toolkit_contexts(), context); }

void want_glyphs(std::string_view utf8, const ContextHandle& waker) {
  GlyphRequests& r = requests();
  bool added = false;
  {
    std::lock_guard lock(r.mutex);
    if (waker) r.waker = waker;
    // Astral characters have no 16-bit glyph code; the stand-ins' glyphs are always there.
    const auto wanted = [&](char32_t c) { return c >= 0x20 && c < r.asked.size() && !r.asked[c] && !stand_in_for(c); };
    for (char32_t c : decode_utf8(utf8)) {
      if (!wanted(c)) continue;
      // A letter is drawn in the form its neighbours give it, also in a text cut short.
      for (char32_t form : drawn_forms(c))
        if (wanted(form)) r.asked.set(form);
      r.asked.set(c);
      added = true;
    }
    if (!added) return;
    r.pending = true;
  }
  if (waker) waker->request_repaint();
}

bool refresh_fonts() {
  GlyphRequests& r = requests();
  std::lock_guard lock(r.mutex);
  bool changed = false;
  if (r.running && r.running->wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    install(r.running->get());
    r.running.reset();
    changed = true;
  }
  if (!r.running && r.pending) start_rebuild(r);
  return changed;
}

bool settle_fonts() {
  bool changed = false;
  for (;;) {
    changed |= refresh_fonts();
    std::optional<std::shared_future<SharedFonts*>> running;
    {
      std::lock_guard lock(requests().mutex);
      running = requests().running;
    }
    if (!running) return changed;
    running->wait();
  }
}

}  // namespace shell

namespace {

bool is_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string drawn_utf8(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size() * 2);
  for (char32_t c : chars) shell::append_utf8(out, shell::stand_in_for(c).value_or(c));
  return out;
}

// Stand-ins where symbols.h has them; every other byte as it is.
std::string with_stand_ins(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const Utf8Char read = utf8_char_at(utf8, i);
    if (const auto stand_in = read.code ? shell::stand_in_for(*read.code) : std::nullopt)
      shell::append_utf8(out, *stand_in);
    else
      out.append(utf8.substr(i, read.length));
    i += read.length;
  }
  return out;
}

}  // namespace

std::string display_text(std::string_view utf8) {
  if (is_ascii(utf8)) return std::string(utf8);
  const std::u32string chars = decode_utf8(utf8);
  if (!shell::needs_visual_order(chars)) return with_stand_ins(utf8);
  return drawn_utf8(shell::visual_order(chars));
}

std::string display_text(std::string_view utf8, ImFont* font, float size, float wrap_width) {
  const float scale = size / font->FontSize;
  // Measured as drawn: the joined forms and the stand-ins have the widths of what is drawn.
  const auto line_length = [&](std::u32string_view joined) {
    std::string text;
    std::vector<size_t> starts;
    for (char32_t c : joined) {
      starts.push_back(text.size());
      shell::append_utf8(text, shell::stand_in_for(c).value_or(c));
    }
    const char* end = font->CalcWordWrapPositionA(scale, text.data(), text.data() + text.size(), wrap_width);
    return size_t(std::ranges::lower_bound(starts, size_t(end - text.data())) - starts.begin());
  };
  return drawn_utf8(shell::visual_order(decode_utf8(utf8), line_length));
}

}  // namespace kavlo
