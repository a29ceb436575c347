// The benchmark page drawn with cairo's own calls, in points: the reference that our writers
// are set beside (bench_images, bench_reports).
#pragma once

#include <cairo.h>

#include <cstdint>

#include "BenchWorkload.h"

namespace workload {

// The workload's picture as a cairo surface (the caller destroys it): 200 x 100, RGB.
inline cairo_surface_t* CairoWorkloadImage() {
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 200, 100);
  unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x)
      reinterpret_cast<uint32_t*>(data + y * stride)[x] =
          uint32_t(x * 255 / 199) << 16 | uint32_t(y * 255 / 99) << 8 | (((7 * x) ^ (13 * y)) & 255);
  cairo_surface_mark_dirty(image);
  return image;
}

// Page p of the workload onto cr (in points, the page already white where that matters); the
// picture is one surface painted on every page, as a report repeats its logo.
inline void DrawCairoPage(cairo_t* cr, int p, cairo_surface_t* image) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 10);
  for (int i = 0; i < 60; ++i) {
    cairo_move_to(cr, 40, 60 + 12 * i);
    cairo_show_text(cr, LineText(p, i).c_str());
  }
  cairo_set_line_width(cr, 0.5);
  for (int i = 0; i < 30; ++i) cairo_move_to(cr, 36, 48 + 24 * i), cairo_line_to(cr, 559, 48 + 24 * i);
  for (int j = 0; j < 10; ++j) cairo_move_to(cr, 36 + j * 523.0 / 9, 48), cairo_line_to(cr, 36 + j * 523.0 / 9, 744);
  cairo_stroke(cr);
  for (int k = 0; k < 5; ++k) {
    cairo_set_source_rgb(cr, 0.2 + 0.15 * k, 0.8 - 0.12 * k, 0.3 + 0.1 * (k % 3));
    cairo_rectangle(cr, 40 + 104 * k, 772, 90, 12);
    cairo_fill(cr);
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (int k = 0; k < 2; ++k) {
    cairo_save(cr);
    cairo_translate(cr, 150 + 280 * k, 805);
    cairo_scale(cr, 70, 18);
    cairo_arc(cr, 0, 0, 1, 0, 2 * 3.14159265358979);
    cairo_restore(cr);
    if (k == 0)
      cairo_fill(cr);
    else
      cairo_stroke(cr);
  }
  cairo_set_source_surface(cr, image, 360, 600);
  cairo_paint(cr);
}

}  // namespace workload
