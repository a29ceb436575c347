// The benchmark page drawn with cairo's own calls, in points: the reference that our writers
// are set beside (bench_images, bench_reports).
#pragma once

#include <cairo.h>

#include "BenchWorkload.h"

namespace workload {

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
