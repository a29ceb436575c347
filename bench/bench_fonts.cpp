// Text measuring speed: one million short strings through TextExtent, in a few fonts, as
// the engines measure every text item and every wrapped line.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Fonts.h"

using namespace vcl;

int main() {
  const std::vector<std::string> words = {"Total",      "Invoice 2024-0017", "Page 1 of 12",      "Qty",
                                          "Unit price", "Customer name",     "\xC9t\xE9 caf\xE9", "W",
                                          "Subtotal:",  "1,234.56"};
  std::vector<TFont> fonts;
  for (const char* name : {"Arial", "Times New Roman", "Courier New"}) {
    TFont f;
    f.SetName(name);
    f.SetSize(10);
    fonts.push_back(f);
    f.SetStyle(fsBold);
    fonts.push_back(f);
  }

  // First use loads faces and fills the advance tables; time it apart.
  auto t0 = std::chrono::steady_clock::now();
  for (const TFont& f : fonts) TextExtent(f, words[0]);
  auto t1 = std::chrono::steady_clock::now();

  constexpr int kStrings = 1000000;
  long long chars = 0, width = 0;
  for (int i = 0; i < kStrings; ++i) {
    const std::string& w = words[i % words.size()];
    // Same font for runs of 8 texts, like the items of one line.
    width += TextExtent(fonts[(i / 8) % fonts.size()], w).cx;
    chars += static_cast<long long>(w.size());
  }
  auto t2 = std::chrono::steady_clock::now();

  double warm = std::chrono::duration<double>(t1 - t0).count();
  double secs = std::chrono::duration<double>(t2 - t1).count();
  std::printf("first use of %zu fonts: %.2f ms\n", fonts.size(), warm * 1000);
  std::printf(
      "%d strings, %lld characters in %.3f s: %.1f million characters/s, %.2f million strings/s (checksum %lld)\n",
      kStrings, chars, secs, chars / secs / 1e6, kStrings / secs / 1e6, width);
  return 0;
}
