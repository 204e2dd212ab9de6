#include "win/paint/main_layout.h"

#include <algorithm>

namespace zelvane::paint {

MainLayout main_layout_metrics(std::int32_t client_width, std::int32_t client_height, std::uint32_t dpi,
                               bool downloads_hidden) {
  const std::int32_t d = static_cast<std::int32_t>(dpi);
  MainLayout m;
  m.width = client_width * 96 / d;
  m.height = client_height * 96 / d;
  const std::int32_t W = m.width;
  const std::int32_t H = m.height;
  const std::int32_t b = downloads_hidden ? 1 : 0;
  m.list_width = (52 * W - 4160) / 100;
  m.panel_x = m.list_width + 52;
  m.panel_width = W - m.list_width - 80;
  m.list_top = 214;
  m.list_height = std::max(80, H - 394 + 28 * b);
  m.selection_row_y = m.list_height + 222;
  m.footer_y = H - 100;
  m.connect_x = (W - 500) / 2;
  m.disconnect_x = (W - 500) / 2 + 258;
  m.action_row_y = H - 74;
  return m;
}

std::array<ControlPlace, kLaidOutControls> main_control_places(const MainLayout& m, std::uint32_t dpi) {
  const std::int32_t W = m.width;
  const std::int32_t H = m.height;
  const std::int32_t e = m.list_width;
  const std::int32_t f = m.list_height;
  const std::int32_t q = (W - e - 224) / 2;
  const auto place = [dpi](int id, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    return ControlPlace{id, dip(x, dpi), dip(y, dpi), dip(w, dpi), dip(h, dpi)};
  };
  // A combo box's height is that of its open drop-down.
  return {{
      place(105, W - 304, 28, 32, 40),
      place(115, W - 266, 28, 180, 180),
      place(106, W - 72, 24, 44, 44),
      place(100, 28, 214, e, f),
      place(111, 28, f + 222, e - 130, 36),
      place(112, e - 88, f + 222, 116, 36),
      place(110, e - 114, 128, 142, 40),
      place(108, 28, H - 70, 150, 40),
      place(102, e + 172 + q, 296, q, 44),
      place(103, e + 172, 296, q, 44),
      place(104, e + 172, 372, W - e - 224, 180),
      place(114, e + 76, 430, W - e - 128, 36),
      place(101, (W - 500) / 2, H - 74, 242, 48),
      place(113, (W - 500) / 2 + 258, H - 74, 242, 48),
      place(109, 28, H - 128, e, 24),
  }};
}

Point main_min_client_size(std::uint32_t dpi) { return {dip(960, dpi), dip(600, dpi)}; }

Point main_initial_client_size(std::uint32_t dpi) { return {dip(1120, dpi), dip(720, dpi)}; }

namespace {

struct Span {
  std::int32_t start;
  std::int32_t size;
};

Span fit_span(Span created, std::int32_t minimum, Span work) {
  const std::int32_t size = std::max(std::min(created.size, work.size), minimum);
  const std::int32_t start = std::max(std::min(created.start, work.start + work.size - size), work.start);
  return {start, size};
}

}  // namespace

Rect fit_first_window(Rect created, Point minimum, Rect work_area) {
  const Span x = fit_span({created.left, created.right - created.left}, minimum.x,
                          {work_area.left, work_area.right - work_area.left});
  const Span y = fit_span({created.top, created.bottom - created.top}, minimum.y,
                          {work_area.top, work_area.bottom - work_area.top});
  return {x.start, y.start, x.start + x.size, y.start + y.size};
}

}  // namespace zelvane::paint
