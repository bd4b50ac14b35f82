#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include <imgui_freetype.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/shell/symbols.h"
#include "platform/shell_fonts.h"

namespace kavlo {

namespace {

// Latin, Greek and Cyrillic for file names; punctuation, arrows and the symbols of the texts.
const ImWchar kRanges[] = {
    0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2000, 0x206F, 0x20A0, 0x20BF, 0x2190, 0x21FF,
    0x2212, 0x2212, 0x2299, 0x2299, 0x22A1, 0x22A1, 0x23E9, 0x23FA, 0x25A0, 0x25FF, 0x2605, 0x2606,
    0x2699, 0x2699, 0x26F6, 0x26F6, 0x27F2, 0x27F3, 0x2922, 0x2922, 0xFFFD, 0xFFFD, 0,
};

struct FaceSizes {
  FontFace face;
  std::span<const float> sizes;
};
constexpr float kProportionalSizes[] = {9, 10, 11, 12, 13, 14, 15, 16, 32};
constexpr float kStrongSizes[] = {12, 13, 14, 16, 32};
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

std::string matched_file(FcPattern* pattern) {
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  std::string path;
  FcChar8* file = nullptr;
  if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) path = reinterpret_cast<char*>(file);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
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

// Styling the symbol font gets so that it matches the face it is merged into.
unsigned symbol_style(FontFace face) {
  switch (face) {
    case FontFace::Strong: return ImGuiFreeTypeBuilderFlags_Bold;
    case FontFace::Italic: return ImGuiFreeTypeBuilderFlags_Oblique;
    default: return 0;
  }
}

const std::string& file_of(const FontFiles& files, FontFace face) {
  switch (face) {
    case FontFace::Strong: return files.strong;
    case FontFace::Italic: return files.italic;
    case FontFace::Monospace: return files.monospace;
    default: return files.proportional;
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

class SymbolRenderer {
 public:
  explicit SymbolRenderer(const std::string& file) {
    if (file.empty() || FT_Init_FreeType(&library_) != 0) return;
    if (FT_New_Face(library_, file.c_str(), 0, &face_) != 0) face_ = nullptr;
  }
  ~SymbolRenderer() {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }
  SymbolRenderer(const SymbolRenderer&) = delete;
  SymbolRenderer& operator=(const SymbolRenderer&) = delete;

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
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

ImFont* add_font(ImFontAtlas& atlas, const FontFiles& files, FontFace face, float size) {
  const std::string& file = file_of(files, face);
  ImFontConfig config;
  config.SizePixels = size;
  ImFont* font = nullptr;
  if (!file.empty()) font = atlas.AddFontFromFileTTF(file.c_str(), size, &config, kRanges);
  if (!font) font = atlas.AddFontDefault(&config);
  if (!files.symbols.empty()) {
    ImFontConfig merge;
    merge.MergeMode = true;
    merge.FontBuilderFlags = symbol_style(face);
    atlas.AddFontFromFileTTF(files.symbols.c_str(), size, &merge, kRanges);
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

std::unique_ptr<AtlasPart> build_part(const FontFiles& files, const std::vector<BakeJob>& jobs) {
  auto part = std::make_unique<AtlasPart>();
  ImFontAtlas& atlas = part->atlas;
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas.FontBuilderFlags = 0;
  atlas.TexDesiredWidth = kAtlasWidth;
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;  // the parts are stacked into one picture
  SymbolRenderer symbols(files.symbols);
  std::vector<PendingGlyph> pending;
  for (const BakeJob& job : jobs) {
    ImFont* font = add_font(atlas, files, job.face, job.size);
    part->baked.push_back({job.face, job.size, font});
    for (size_t i = 0; i < shell::kAstralSymbols.size(); ++i) {
      auto glyph = symbols.render(shell::kAstralSymbols[i], job.size, job.face);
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

SharedFonts* build_fonts(std::vector<BakeJob> first, std::vector<PartBuild> others) {
  auto* fonts = new SharedFonts;
  fonts->parts.push_back(build_part(font_files(), first));
  for (auto& other : others) fonts->parts.push_back(other.get());
  stack_parts(*fonts);
  // The renderer uploads the atlas as RGBA: converted here, off the thread that opens the window.
  unsigned char* rgba = nullptr;
  int width = 0, height = 0;
  fonts->atlas.GetTexDataAsRGBA32(&rgba, &width, &height);
  return fonts;
}

// Rasterising every face and size takes a good part of a second on one core: it runs on threads
// of their own while the window and the first picture are being made. They are all started at
// once, by the caller: a thread started later could wait for a library being loaded meanwhile.
// Like the atlas, never destroyed: the fonts live as long as the process.
const std::shared_future<SharedFonts*>& font_build() {
  static const auto* build = [] {
    auto shares = share_out();
    std::vector<PartBuild> others;
    for (size_t i = 1; i < shares.size(); ++i)
      others.push_back(std::async(std::launch::async, [jobs = std::move(shares[i])] { return build_part(font_files(), jobs); }));
    return new std::shared_future<SharedFonts*>(
        std::async(std::launch::async, build_fonts, std::move(shares[0]), std::move(others)));
  }();
  return *build;
}

SharedFonts& shared_fonts() { return *font_build().get(); }

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }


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

std::string display_text(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead >= 0xF0 && lead <= 0xF4 && i + 4 <= utf8.size() && is_continuation(utf8[i + 1]) &&
        is_continuation(utf8[i + 2]) && is_continuation(utf8[i + 3])) {
      const char32_t c = (char32_t(lead & 0x07) << 18) | (char32_t(utf8[i + 1] & 0x3F) << 12) |
                         (char32_t(utf8[i + 2] & 0x3F) << 6) | char32_t(utf8[i + 3] & 0x3F);
      if (auto stand_in = shell::stand_in_for(c)) {
        shell::append_utf8(out, *stand_in);
        i += 4;
        continue;
      }
    }
    out += utf8[i++];
  }
  return out;
}

}  // namespace kavlo
