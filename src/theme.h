#pragma once
// The colour scheme of the views and the sizes more than one of them uses, named by their role.
// Colours are r, g, b, a bytes; an overlay that fades changes only the alpha byte (`with_alpha`).
#include <imgui.h>

namespace kavlo {

// The colour with another alpha byte.
constexpr ImU32 with_alpha(ImU32 colour, int alpha) {
  return (colour & ~IM_COL32_A_MASK) | (static_cast<ImU32>(alpha) << IM_COL32_A_SHIFT);
}

// ---- Shared by every view ----

// What the viewer and the grid show around and behind their content.
inline constexpr ImU32 kViewerBackground = IM_COL32(15, 17, 21, 255);
// The accent of the views: the title, focus rings, highlighted marks.
inline constexpr ImU32 kAccent = IM_COL32(56, 189, 248, 255);
// The accent with another alpha byte.
constexpr ImU32 accent_with_alpha(int alpha) { return with_alpha(kAccent, alpha); }
// Dark text on an accent fill.
inline constexpr ImU32 kOnAccentText = kViewerBackground;
// The fill of hovered widgets and its outline, for buttons as for every other widget.
inline constexpr ImU32 kHoveredFill = IM_COL32(50, 60, 80, 230);
inline constexpr ImU32 kHoveredOutline = kAccent;
// The toolkit's own widgets: windows, tooltips, scroll bars, slider tracks and check boxes.
inline constexpr ImU32 kPopupFill = IM_COL32(20, 24, 32, 255);
inline constexpr ImU32 kScrollbarTrack = IM_COL32(10, 12, 15, 255);
inline constexpr ImU32 kFrameFill = IM_COL32(35, 42, 55, 200);
// White and black, for marks and shadows whose alpha fades.
inline constexpr ImU32 kWhite = IM_COL32(255, 255, 255, 255);
inline constexpr ImU32 kShadow = IM_COL32(0, 0, 0, 255);
inline constexpr ImU32 kTransparent = IM_COL32(0, 0, 0, 0);
// The thin light line under a bar and around a cell, card or panel (its alpha differs).
inline constexpr ImU32 kEdgeLine = IM_COL32(255, 255, 255, 18);
// The star: its yellow, the lighter rim of a filled one, and a starred-filter button that is on.
inline constexpr ImU32 kStarYellow = IM_COL32(250, 204, 21, 255);
inline constexpr ImU32 kStarRim = IM_COL32(253, 224, 71, 255);
inline constexpr ImU32 kStarredFilterFill = IM_COL32(55, 45, 14, 220);
// The dark disc behind the star badge of a thumbnail (its alpha is the badge's), the video badge.
inline constexpr ImU32 kBadgeDisc = IM_COL32(12, 14, 18, 255);
inline constexpr ImU32 kVideoBadgeFill = IM_COL32(0, 0, 0, 180);

// The outline of a thumbnail that is current, under the pointer, or neither, and of a round
// button under the pointer or not.
inline constexpr float kCurrentOutlineWidth = 2.0f;
inline constexpr float kHoveredOutlineWidth = 1.5f;
inline constexpr float kOutlineWidth = 1.0f;
// A message in the middle of a view ("Loading ...") and a toast.
inline constexpr float kMessageTextSize = 16.0f;

// ---- The viewer: messages, side arrows, the star button and the toast ----

inline constexpr ImU32 kMessageText = IM_COL32(180, 190, 210, 255);
// The round buttons (arrows and star) under the pointer or not; their alpha fades.
inline constexpr ImU32 kRoundButtonHovered = IM_COL32(40, 48, 64, 255);
inline constexpr ImU32 kRoundButtonFill = IM_COL32(22, 26, 34, 255);
inline constexpr ImU32 kToastFill = IM_COL32(18, 22, 30, 255);

// ---- The information bar and its toolbar ----

inline constexpr ImU32 kInfoBarFill = IM_COL32(12, 14, 18, 210);
inline constexpr ImU32 kInfoBarSeparator = IM_COL32(255, 255, 255, 40);
inline constexpr ImU32 kInfoBarPosition = IM_COL32(160, 175, 200, 255);
inline constexpr ImU32 kInfoBarName = IM_COL32(235, 240, 250, 255);
inline constexpr ImU32 kInfoBarDetails = IM_COL32(130, 140, 160, 255);
inline constexpr ImU32 kFitWindowOnFill = IM_COL32(14, 45, 75, 220);
inline constexpr ImU32 kDangerText = IM_COL32(248, 113, 113, 255);
inline constexpr ImU32 kDangerFill = IM_COL32(45, 25, 30, 180);

// ---- The start card ----

inline constexpr ImU32 kCardFill = IM_COL32(22, 26, 34, 240);
inline constexpr ImU32 kCardBorder = IM_COL32(255, 255, 255, 25);
inline constexpr ImU32 kCardSubtitle = kInfoBarPosition;
inline constexpr ImU32 kCardText = IM_COL32(220, 230, 245, 255);
inline constexpr ImU32 kCardHint = IM_COL32(120, 130, 150, 255);

// ---- The grid's header ----

inline constexpr ImU32 kGridHeaderFill = IM_COL32(20, 24, 32, 245);
inline constexpr ImU32 kGridHeaderLine = IM_COL32(255, 255, 255, 20);
inline constexpr ImU32 kGridTitle = IM_COL32(230, 235, 245, 255);
inline constexpr ImU32 kGridQuietText = IM_COL32(140, 150, 170, 255);  // labels, the count, an empty folder
inline constexpr ImU32 kGridControlText = kMessageText;
inline constexpr ImU32 kGridControlFill = IM_COL32(30, 36, 48, 200);
inline constexpr ImU32 kGridBackFill = IM_COL32(35, 42, 56, 200);

// ---- The grid's cells: the current one, the one under the pointer, the others ----

inline constexpr ImU32 kCellFillCurrent = IM_COL32(28, 38, 54, 255);
inline constexpr ImU32 kCellFillHovered = IM_COL32(36, 44, 60, 240);
inline constexpr ImU32 kCellFill = IM_COL32(20, 24, 32, 220);
inline constexpr ImU32 kCellCaptionCurrent = kAccent;
inline constexpr ImU32 kCellCaptionHovered = IM_COL32(240, 245, 255, 255);
inline constexpr ImU32 kCellCaption = IM_COL32(180, 190, 205, 255);
inline constexpr ImU32 kCellOutlineCurrent = kAccent;
inline constexpr ImU32 kCellOutlineHovered = IM_COL32(160, 190, 240, 200);
inline constexpr ImU32 kCellOutline = kEdgeLine;
inline constexpr ImU32 kCellBoxFill = IM_COL32(12, 14, 18, 200);  // behind the thumbnail
inline constexpr ImU32 kCellPendingText = IM_COL32(100, 110, 130, 255);
inline constexpr ImU32 kCellTooltipText = kCardText;

// ---- The filmstrip: its panel and items, as the grid's cells ----

inline constexpr ImU32 kStripFill = IM_COL32(14, 16, 20, 245);
inline constexpr ImU32 kStripLine = IM_COL32(255, 255, 255, 22);
inline constexpr ImU32 kStripItemFillCurrent = IM_COL32(26, 32, 44, 255);
inline constexpr ImU32 kStripItemFillHovered = IM_COL32(35, 40, 52, 240);
inline constexpr ImU32 kStripItemFill = IM_COL32(20, 23, 30, 200);
inline constexpr ImU32 kStripItemOutlineCurrent = kAccent;
inline constexpr ImU32 kStripItemOutlineHovered = IM_COL32(160, 180, 220, 180);
inline constexpr ImU32 kStripItemOutline = kEdgeLine;
inline constexpr ImU32 kStripPlaceholderText = IM_COL32(160, 170, 190, 120);
inline constexpr ImU32 kStripTooltipText = IM_COL32(220, 225, 235, 255);

// ---- The video control bar ----

inline constexpr ImU32 kVideoBarShadow = IM_COL32(0, 0, 0, 95);
inline constexpr ImU32 kVideoBarFill = IM_COL32(16, 20, 28, 235);
inline constexpr ImU32 kVideoBarBorder = IM_COL32(255, 255, 255, 30);
inline constexpr ImU32 kSeekTrack = IM_COL32(60, 70, 90, 180);
inline constexpr ImU32 kPlayButtonFill = IM_COL32(35, 45, 65, 200);
inline constexpr ImU32 kVideoTimeText = IM_COL32(180, 195, 220, 255);

}  // namespace kavlo
