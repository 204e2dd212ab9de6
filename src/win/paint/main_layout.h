// The main window's layout: a few values in DIP derived from the client size, and the place of
// each of its 15 laid-out controls. Recomputed on every size and DPI change.
#pragma once

#include <array>
#include <cstdint>

#include "win/paint/draw_list.h"

namespace zelvane::paint {

// All in DIP; every division truncates toward zero.
struct MainLayout {
  std::int32_t width = 0;          // W
  std::int32_t height = 0;         // H
  std::int32_t list_width = 0;     // e
  std::int32_t panel_x = 0;
  std::int32_t panel_width = 0;
  std::int32_t list_top = 0;
  std::int32_t list_height = 0;    // f
  std::int32_t selection_row_y = 0;
  std::int32_t footer_y = 0;
  std::int32_t connect_x = 0;
  std::int32_t disconnect_x = 0;
  std::int32_t action_row_y = 0;
  bool operator==(const MainLayout&) const = default;
};

// client_width and client_height in pixels. downloads_hidden is true when the downloads button
// 109 is hidden (the reminder is done with), which gives its row to the device list.
MainLayout main_layout_metrics(std::int32_t client_width, std::int32_t client_height, std::uint32_t dpi,
                               bool downloads_hidden);

// A control's place in pixels, for MoveWindow.
struct ControlPlace {
  int id = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const ControlPlace&) const = default;
};

inline constexpr std::size_t kLaidOutControls = 15;

// The places in the order the controls are moved. Button 107 is not among them: it is hidden
// by every layout.
std::array<ControlPlace, kLaidOutControls> main_control_places(const MainLayout& layout, std::uint32_t dpi);

// The smallest client area the main window may be sized to, in pixels (960 x 600 DIP).
Point main_min_client_size(std::uint32_t dpi);

// The main window's first client size, in pixels (1120 x 720 DIP).
Point main_initial_client_size(std::uint32_t dpi);

// The main window's first rectangle on the work area of the monitor it opens on, all in pixels
// and frame included: the size it was created with wherever that fits, else the work area's, but
// never below `minimum` (the outer size of the smallest client area); and moved, when it crosses
// an edge of the work area, as little as brings it inside. A minimum larger than the work area
// wins: the window then starts at the work area's left or top edge.
Rect fit_first_window(Rect created, Point minimum, Rect work_area);

}  // namespace zelvane::paint
