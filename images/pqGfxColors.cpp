#include "images/pqGfxColors.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <unordered_set>
#include <vector>

#ifdef QS_HAVE_IMAGEQUANT
#include <libimagequant.h>
#endif

#include "platform/Codecs.h"

namespace quill {

namespace {

void applyPalette(TBitmap& bmp, const std::vector<uint32_t>& palette, const std::vector<uint8_t>& indices) {
  uint32_t* p = bmp.Bits();
  const size_t n = static_cast<size_t>(bmp.Width()) * static_cast<size_t>(bmp.Height());
  for (size_t i = 0; i < n && i < indices.size(); ++i) {
    const uint32_t c = indices[i] < palette.size() ? palette[indices[i]] : 0;
    p[i] = 0xFF000000u | (c & 0xFFFFFF);  // palette entries are 0x00RRGGBB, as the pixels
  }
}

// Keeps the top bits of each channel and repeats them into the low ones, so that white
// stays 255.
uint8_t keepBits(uint8_t v, int bits) {
  const int shift = 8 - bits;
  const uint8_t top = static_cast<uint8_t>(v >> shift);
  return static_cast<uint8_t>((top << shift) | (top >> (bits - shift)));
}

// Whether the bitmap has at most maxColors distinct colours (stops counting past it).
bool fewColours(const TBitmap& bmp, int maxColors) {
  std::unordered_set<uint32_t> seen;
  const uint32_t* p = bmp.Bits();
  const size_t n = static_cast<size_t>(bmp.Width()) * static_cast<size_t>(bmp.Height());
  uint32_t last = 0;
  bool any = false;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = p[i] & 0xFFFFFF;
    if (any && c == last) continue;  // runs of one colour are the common case on a page
    any = true;
    last = c;
    if (seen.insert(c).second && seen.size() > static_cast<size_t>(maxColors)) return false;
  }
  return true;
}

#ifdef QS_HAVE_IMAGEQUANT
// libimagequant at speed 8: about four times faster than the default-quality setting on a
// page, with a palette that is hard to tell apart on report pages (text, rules, fills).
bool quantize(TBitmap& bmp, int maxColors) {
  const int w = bmp.Width(), h = bmp.Height();
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  const uint32_t* p = bmp.Bits();
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
    rgba[i * 4] = (p[i] >> 16) & 0xFF;
    rgba[i * 4 + 1] = (p[i] >> 8) & 0xFF;
    rgba[i * 4 + 2] = p[i] & 0xFF;
    rgba[i * 4 + 3] = 0xFF;
  }
  liq_attr* attr = liq_attr_create();
  if (!attr) return false;
  liq_set_max_colors(attr, maxColors);
  liq_set_speed(attr, 8);
  liq_image* img = liq_image_create_rgba(attr, rgba.data(), w, h, 0);
  liq_result* res = nullptr;
  bool ok = img && liq_image_quantize(img, attr, &res) == LIQ_OK;
  std::vector<uint8_t> indices;
  std::vector<uint32_t> palette;
  if (ok) {
    liq_set_dithering_level(res, 1.0f);
    indices.resize(static_cast<size_t>(w) * h);
    ok = liq_write_remapped_image(res, img, indices.data(), indices.size()) == LIQ_OK;
    const liq_palette* pal = liq_get_palette(res);
    for (unsigned i = 0; ok && i < pal->count; ++i)
      palette.push_back(uint32_t(pal->entries[i].r) << 16 | uint32_t(pal->entries[i].g) << 8 | pal->entries[i].b);
  }
  if (res) liq_result_destroy(res);
  if (img) liq_image_destroy(img);
  liq_attr_destroy(attr);
  if (ok) applyPalette(bmp, palette, indices);
  return ok;
}
#else
bool quantize(TBitmap&, int) { return false; }
#endif

// Distinct colours of a page with their pixel counts and palette indices: open addressing
// over a power-of-two table, half full at most. Pages hold a few thousand colours (text
// edges, fills, pictures); a photograph may hold hundreds of thousands.
class ColourTable {
public:
  struct Slot {
    uint32_t colour = kEmpty;
    uint32_t count = 0;
    uint32_t index = 0;
  };
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;  // no 0x00RRGGBB colour has top bits

  ColourTable() : fSlots(4096) {}
  size_t Size() const { return fSize; }
  const std::vector<Slot>& Slots() const { return fSlots; }
  std::vector<Slot>& Slots() { return fSlots; }

  // The slot of a colour, added (count 0, index Size() - 1) when it is new.
  Slot& Find(uint32_t colour) {
    size_t mask = fSlots.size() - 1, i = hash(colour) & mask;
    while (fSlots[i].colour != colour) {
      if (fSlots[i].colour == kEmpty) {
        if (2 * (fSize + 1) > fSlots.size()) {
          grow();
          return Find(colour);
        }
        fSlots[i].colour = colour;
        fSlots[i].index = static_cast<uint32_t>(fSize++);
        return fSlots[i];
      }
      i = (i + 1) & mask;
    }
    return fSlots[i];
  }

private:
  static size_t hash(uint32_t c) { return (c * 0x9E3779B1u) >> 8; }
  void grow() {
    std::vector<Slot> old(fSlots.size() * 2);
    old.swap(fSlots);
    const size_t mask = fSlots.size() - 1;
    for (const Slot& s : old) {
      if (s.colour == kEmpty) continue;
      size_t i = hash(s.colour) & mask;
      while (fSlots[i].colour != kEmpty) i = (i + 1) & mask;
      fSlots[i] = s;
    }
  }

  std::vector<Slot> fSlots;
  size_t fSize = 0;
};

// Counts the colours and, while there are no more than maxColors, writes their indices in
// the order the colours first appear. Returns whether the indices are complete.
bool countColours(const TBitmap& bmp, int maxColors, ColourTable& table, std::vector<uint8_t>& indices) {
  const uint32_t* p = bmp.Bits();
  const size_t n = static_cast<size_t>(bmp.Width()) * static_cast<size_t>(bmp.Height());
  indices.resize(n);
  bool exact = true;
  ColourTable::Slot* last = nullptr;
  uint32_t lastColour = ColourTable::kEmpty;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = p[i] & 0xFFFFFF;
    if (c != lastColour) {  // runs of one colour are the common case on a page
      last = &table.Find(c);
      lastColour = c;
      if (exact && last->index >= static_cast<uint32_t>(maxColors)) exact = false;
    }
    ++last->count;
    if (exact) indices[i] = static_cast<uint8_t>(last->index);
  }
  return exact;
}

// The median cut looks at the top four bits of each channel only: colours that differ in
// the low bits alone (the shades of an anti-aliased edge, the steps of a gradient) stay in
// one box and share one index, which keeps the indices compressible. On the report page
// (text, rules, fills and a picture of 20,000 colours), before the picture is dithered,
// this makes 104 KB at a PSNR of 38 dB against the page, five bits 122 KB at 40 dB,
// giflib's quantiser (five bits, boxes chosen by their bounds) 109 KB at 27 dB, and the
// earlier palette dithered throughout 155 KB at 40. Dithering the picture (mapPixels) makes
// it 111 KB at 37.6 dB: noise lowers the figure, while the picture's shading comes back.
constexpr int kCutShift = 4;

// One colour of the histogram.
struct HistColour {
  uint8_t c[3];  // red, green, blue at the precision of the cut
  uint32_t colour, count;
  ColourTable::Slot* slot;
};

// A box of the median cut: a run of the histogram's colours.
struct ColourBox {
  size_t begin, end;
  int axis = 0, range = 0;  // the channel of the widest spread, and that spread

  void measure(const std::vector<HistColour>& h) {
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (size_t i = begin; i < end; ++i)
      for (int k = 0; k < 3; ++k) lo[k] = std::min<int>(lo[k], h[i].c[k]), hi[k] = std::max<int>(hi[k], h[i].c[k]);
    axis = 0;
    for (int k = 1; k < 3; ++k)
      if (hi[k] - lo[k] > hi[axis] - lo[axis]) axis = k;
    range = hi[axis] - lo[axis];
  }
};

// Splits the widest box at its median pixel until there are maxColors boxes or none can be
// split.
void splitBoxes(std::vector<HistColour>& h, std::vector<ColourBox>& boxes, size_t maxColors) {
  while (boxes.size() < maxColors) {
    auto widest = std::max_element(boxes.begin(), boxes.end(),
                                   [](const ColourBox& a, const ColourBox& b) { return a.range < b.range; });
    if (widest->range == 0) break;  // every box holds one colour
    ColourBox& box = *widest;
    const int axis = box.axis;
    // The pixels of each value of the channel, then the value where half of them is reached
    // (below the box's largest value, so that both halves hold colours).
    uint64_t pixels[256] = {}, total = 0;
    int lo = 255, hi = 0;
    for (size_t i = box.begin; i < box.end; ++i) {
      const int v = h[i].c[axis];
      pixels[v] += h[i].count, total += h[i].count;
      lo = std::min(lo, v), hi = std::max(hi, v);
    }
    int median = lo;
    for (uint64_t sum = pixels[lo]; 2 * sum < total && median + 1 < hi;) sum += pixels[++median];
    const auto upperStart = std::partition(h.begin() + std::ptrdiff_t(box.begin), h.begin() + std::ptrdiff_t(box.end),
                                           [axis, median](const HistColour& c) { return c.c[axis] <= median; });
    const size_t cut = static_cast<size_t>(upperStart - h.begin());
    ColourBox upper{cut, box.end};
    box.end = cut;
    box.measure(h);
    upper.measure(h);
    boxes.push_back(upper);
  }
}

// Median cut over the histogram: the box of the widest spread is split at the median pixel
// along that channel until there are maxColors boxes or none can be split (first at
// kCutShift's precision, then at the full one); each box becomes the pixel-weighted mean
// of its colours, and every colour of a box takes its index.
void medianCut(ColourTable& table, int maxColors, std::vector<uint32_t>& palette) {
  std::vector<HistColour> h;
  h.reserve(table.Size());
  for (ColourTable::Slot& s : table.Slots())
    if (s.colour != ColourTable::kEmpty)
      h.push_back({{static_cast<uint8_t>((s.colour >> 16 & 0xFF) >> kCutShift),
                    static_cast<uint8_t>((s.colour >> 8 & 0xFF) >> kCutShift),
                    static_cast<uint8_t>((s.colour & 0xFF) >> kCutShift)},
                   s.colour,
                   s.count,
                   &s});
  std::vector<ColourBox> boxes{{0, h.size()}};
  boxes.front().measure(h);
  splitBoxes(h, boxes, static_cast<size_t>(maxColors));
  // A page of few shades can run out of boxes to split at the coarse precision: the rest of
  // the palette then goes to the full channel values.
  if (boxes.size() < static_cast<size_t>(maxColors)) {
    for (HistColour& c : h)
      for (int k = 0; k < 3; ++k) c.c[k] = static_cast<uint8_t>(c.colour >> (16 - 8 * k));
    for (ColourBox& box : boxes) box.measure(h);
    splitBoxes(h, boxes, static_cast<size_t>(maxColors));
  }
  palette.clear();
  for (const ColourBox& box : boxes) {
    uint64_t sum[3] = {0, 0, 0}, n = 0;
    for (size_t i = box.begin; i < box.end; ++i) {
      for (int k = 0; k < 3; ++k) sum[k] += uint64_t(h[i].colour >> (16 - 8 * k) & 0xFF) * h[i].count;
      n += h[i].count;
      h[i].slot->index = static_cast<uint32_t>(palette.size());
    }
    const auto mean = [&](int k) { return static_cast<uint32_t>((sum[k] + n / 2) / std::max<uint64_t>(n, 1)); };
    palette.push_back(mean(0) << 16 | mean(1) << 8 | mean(2));
  }
}

// Colours of at most this many pixels belong to pictures and gradients, where a palette of
// boxes shows bands; the colours that fill a page (paper, text, rules, fills and their
// anti-aliased edges) repeat many times.
constexpr uint32_t kRareColourPixels = 4;

// The nearest palette entry of a colour, remembered for the colour's top five bits a channel
// (close enough for a pixel whose error is carried on to its neighbours). The entries are
// searched in order of green outwards from the colour's own green, stopping where green
// alone is farther than the best found.
class NearestEntry {
public:
  explicit NearestEntry(const std::vector<uint32_t>& palette) : fCache(1 << 15, 0xFFFF) {
    for (size_t k = 0; k < palette.size(); ++k)
      fByGreen.push_back({int(palette[k] >> 16 & 0xFF), int(palette[k] >> 8 & 0xFF), int(palette[k] & 0xFF), int(k)});
    std::sort(fByGreen.begin(), fByGreen.end(), [](const Entry& a, const Entry& b) { return a.g < b.g; });
  }

  uint8_t operator()(int r, int g, int b) {
    uint16_t& cached = fCache[static_cast<size_t>((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3))];
    if (cached == 0xFFFF) cached = static_cast<uint16_t>(search(r, g, b));
    return static_cast<uint8_t>(cached);
  }

private:
  struct Entry {
    int r, g, b, index;
  };

  int search(int r, int g, int b) const {
    const auto start =
        std::lower_bound(fByGreen.begin(), fByGreen.end(), g, [](const Entry& e, int green) { return e.g < green; });
    int best = fByGreen.front().index, bestDistance = INT_MAX;
    const auto consider = [&](const Entry& e) {
      const int dg = g - e.g;
      if (dg * dg >= bestDistance) return false;
      const int dr = r - e.r, db = b - e.b, d = dr * dr + dg * dg + db * db;
      if (d < bestDistance) best = e.index, bestDistance = d;
      return true;
    };
    for (auto it = start; it != fByGreen.end() && consider(*it); ++it) {}
    for (auto it = start; it != fByGreen.begin() && consider(*(it - 1)); --it) {}
    return best;
  }

  std::vector<Entry> fByGreen;
  std::vector<uint16_t> fCache;
};

// The pixels' indices from the indices of their colours. Pixels of rare colours are
// dithered among themselves (Floyd-Steinberg, the error passed on to rare neighbours only):
// a picture keeps its shading, while the flat colours and edges of the page stay free of
// noise, which would cost bytes and look no closer.
void mapPixels(const TBitmap& bmp, ColourTable& table, const std::vector<uint32_t>& palette,
               std::vector<uint8_t>& indices) {
  const size_t w = static_cast<size_t>(bmp.Width()), h = static_cast<size_t>(bmp.Height());
  NearestEntry nearest(palette);
  // The error carried to each pixel of this row and of the next, three channels, with a
  // pixel of margin on either side.
  std::vector<int> errors(2 * 3 * (w + 2), 0);
  int* cur = errors.data();
  int* next = errors.data() + 3 * (w + 2);
  uint32_t lastColour = ColourTable::kEmpty;
  const ColourTable::Slot* last = nullptr;
  for (size_t y = 0; y < h; ++y) {
    const uint32_t* row = bmp.ScanLine(static_cast<int>(y));
    uint8_t* out = indices.data() + y * w;
    std::fill(next, next + 3 * (w + 2), 0);
    for (size_t x = 0; x < w; ++x) {
      const uint32_t c = row[x] & 0xFFFFFF;
      if (c != lastColour) lastColour = c, last = &table.Find(c);
      if (last->count > kRareColourPixels) {
        out[x] = static_cast<uint8_t>(last->index);
        continue;
      }
      int* e = cur + 3 * (x + 1);
      const int r = std::clamp(int(c >> 16) + e[0] / 16, 0, 255),
                g = std::clamp(int(c >> 8 & 0xFF) + e[1] / 16, 0, 255),
                b = std::clamp(int(c & 0xFF) + e[2] / 16, 0, 255);
      const uint8_t k = nearest(r, g, b);
      out[x] = k;
      const int diff[3] = {r - int(palette[k] >> 16 & 0xFF), g - int(palette[k] >> 8 & 0xFF),
                           b - int(palette[k] & 0xFF)};
      for (int ch = 0; ch < 3; ++ch) {
        e[3 + ch] += 7 * diff[ch];
        next[3 * x + ch] += 3 * diff[ch];
        next[3 * (x + 1) + ch] += 5 * diff[ch];
        next[3 * (x + 2) + ch] += diff[ch];
      }
    }
    std::swap(cur, next);
  }
}

}  // namespace

void ReduceToColourCount(TBitmap& bmp, int maxColors) {
  maxColors = std::clamp(maxColors, 2, 256);
  if (bmp.Empty() || fewColours(bmp, maxColors)) return;
  if (quantize(bmp, maxColors)) return;
  std::vector<uint32_t> palette;
  std::vector<uint8_t> indices;
  ReduceColors(bmp, maxColors, palette, indices);
  applyPalette(bmp, palette, indices);
}

void IndexPixels(const TBitmap& bmp, int maxColors, std::vector<uint32_t>& palette, std::vector<uint8_t>& indices) {
  maxColors = std::clamp(maxColors, 2, 256);
  ColourTable table;
  if (countColours(bmp, maxColors, table, indices)) {
    palette.assign(table.Size(), 0);
    for (const ColourTable::Slot& s : table.Slots())
      if (s.colour != ColourTable::kEmpty) palette[s.index] = s.colour;
    return;
  }
  medianCut(table, maxColors, palette);
  mapPixels(bmp, table, palette, indices);
}

void ReducePixelsToFormat(TBitmap& bmp) {
  const TPixelFormat pf = bmp.PixelFormat();
  if (bmp.Empty()) return;
  std::vector<uint32_t> palette;
  std::vector<uint8_t> indices;
  switch (pf) {
    case pf1bit: ReduceToMonochrome(bmp, palette, indices); return applyPalette(bmp, palette, indices);
    case pf4bit:
    case pf8bit: return ReduceToColourCount(bmp, pf == pf4bit ? 16 : 256);
    case pf15bit:
    case pf16bit: {
      uint32_t* p = bmp.Bits();
      const size_t n = static_cast<size_t>(bmp.Width()) * static_cast<size_t>(bmp.Height());
      const int greenBits = pf == pf16bit ? 6 : 5;
      for (size_t i = 0; i < n; ++i) {
        const uint32_t c = p[i];
        p[i] = 0xFF000000u | (uint32_t(keepBits((c >> 16) & 0xFF, 5)) << 16) |
               (uint32_t(keepBits((c >> 8) & 0xFF, greenBits)) << 8) | keepBits(c & 0xFF, 5);
      }
      return;
    }
    default: return;
  }
}

}  // namespace quill
