// The figure helpers of shapes of several figures: which figures an output that fills only by
// the alternate rule needs to show what the winding rule fills.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "engine/pqCstDocEng.h"

namespace quill {
namespace {

// A square from (l, t) to (r, b), clockwise on the page (y down) or the other way round.
TpqPoints square(double l, double t, double r, double b, bool clockwise = true) {
  TpqPoints p{{l, t}, {r, t}, {r, b}, {l, b}};
  if (!clockwise) std::swap(p[1], p[3]);
  return p;
}

// How many times the figures wind round p, each counted with its direction.
int windingNumber(const std::vector<TpqPoints>& figures, TpqPoint p) {
  int w = 0;
  for (const TpqPoints& f : figures)
    for (size_t i = 0, j = f.size() - 1; i < f.size(); j = i++) {
      const TpqPoint &a = f[j], &b = f[i];
      const double side = (b.X - a.X) * (p.Y - a.Y) - (p.X - a.X) * (b.Y - a.Y);
      if (a.Y <= p.Y && b.Y > p.Y && side > 0) ++w;
      if (a.Y > p.Y && b.Y <= p.Y && side < 0) --w;
    }
  return w;
}

// How many outlines a ray from p to the right crosses.
int crossings(const std::vector<TpqPoints>& figures, TpqPoint p) {
  int n = 0;
  for (const TpqPoints& f : figures)
    for (size_t i = 0, j = f.size() - 1; i < f.size(); j = i++) {
      const TpqPoint &a = f[j], &b = f[i];
      if ((a.Y > p.Y) != (b.Y > p.Y) && p.X < a.X + (p.Y - a.Y) * (b.X - a.X) / (b.Y - a.Y)) ++n;
    }
  return n;
}

// Every pixel centre of a 100 x 100 page is filled by the kept figures under the alternate
// rule exactly when the given figures fill it under the winding rule.
void expectSameFill(const std::vector<TpqPoints>& figures, const std::vector<TpqPoints>& kept) {
  int differing = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      const TpqPoint p{x + 0.5, y + 0.5};
      if ((windingNumber(figures, p) != 0) != (crossings(kept, p) % 2 == 1)) ++differing;
    }
  EXPECT_EQ(differing, 0);
}

TEST(AlternateFillFigures, KeepsWhatTheWindingRuleFillsTable) {
  struct Case {
    const char* name;
    std::vector<TpqPoints> figures;
    size_t kept;
  };
  const Case cases[] = {
      {"a ring whose hole runs the other way: both", {square(10, 10, 90, 90), square(30, 30, 70, 70, false)}, 2},
      {"a ring whose hole runs the same way: the outer alone, the hole filled",
       {square(10, 10, 90, 90), square(30, 30, 70, 70)},
       1},
      {"an island in a hole, the hole reversed: all three",
       {square(10, 10, 90, 90), square(25, 25, 75, 75, false), square(40, 40, 60, 60)},
       3},
      {"an island in a hole, all the same way: the outer alone",
       {square(10, 10, 90, 90), square(25, 25, 75, 75), square(40, 40, 60, 60)},
       1},
      {"an island in a same-way hole, itself reversed: winding 3, 2, 1 all filled",
       {square(10, 10, 90, 90), square(25, 25, 75, 75), square(40, 40, 60, 60, false)},
       1},
      {"figures side by side, the inner ones listed first",
       {square(55, 55, 65, 65, false), square(5, 5, 45, 45), square(50, 50, 95, 95), square(15, 15, 35, 35, false)},
       4},
      {"a hole touching its outer figure's side", {square(10, 10, 90, 90), square(10, 30, 50, 70, false)}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::vector<TpqPoints>> kept = AlternateFillFigures(c.figures, true);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->size(), c.kept);
    expectSameFill(c.figures, *kept);
  }
}

TEST(AlternateFillFigures, AlternateKeepsAllAndCrossingsGiveNothing) {
  const std::vector<TpqPoints> overlapping{square(10, 10, 60, 60), square(40, 40, 90, 90)};
  EXPECT_EQ(AlternateFillFigures(overlapping, false)->size(), 2u);
  EXPECT_FALSE(AlternateFillFigures(overlapping, true));
  EXPECT_FALSE(AlternateFillFigures({square(10, 10, 90, 90), {{20, 20}, {30, 30}}}, true));
}

// Two rings of 8000 points each have 64 million pairs of edges to try: too many, so the
// caller draws the figures apart rather than wait.
TEST(AlternateFillFigures, OutlinesTooLongToTryGiveNothing) {
  auto circle = [](double r) {
    TpqPoints p;
    for (int i = 0; i < 8000; ++i)
      p.push_back({50 + r * std::cos(i * 2 * M_PI / 8000), 50 + r * std::sin(i * 2 * M_PI / 8000)});
    return p;
  };
  EXPECT_FALSE(AlternateFillFigures({circle(40), circle(20)}, true));
  EXPECT_EQ(AlternateFillFigures({circle(40), circle(20)}, false)->size(), 2u);
}

// The inner outline of a widened line crosses itself at a sharp corner; the loop is too small
// to matter, so the figure still counts as the hole it mostly is.
TEST(AlternateFillFigures, AFigureCrossingItselfCountsAsItsMainLoop) {
  const TpqPoints outer = square(10, 10, 90, 90);
  const TpqPoints inner{{30, 30}, {71, 30}, {70, 29}, {70, 70}, {30, 70}};  // a tiny loop at (70, 30)
  const std::optional<std::vector<TpqPoints>> same = AlternateFillFigures({outer, inner}, true);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->size(), 1u);
  TpqPoints reversed(inner.rbegin(), inner.rend());
  const std::optional<std::vector<TpqPoints>> ring = AlternateFillFigures({outer, reversed}, true);
  ASSERT_TRUE(ring);
  EXPECT_EQ(ring->size(), 2u);
}

}  // namespace
}  // namespace quill
