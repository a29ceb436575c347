// The report workload every output benchmark draws: the text of line i on page p, as the
// workload description defines it (a small linear congruential generator over a word list).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace workload {

inline const char* const kWords[24] = {"Invoice", "Customer", "Shipment", "Balance", "Quarterly", "Discount",
                                       "Warehouse", "Payment", "Delivery", "Account", "Summary", "Order",
                                       "Product", "Service", "Tax", "Region", "North", "South",
                                       "Premium", "Standard", "Widget", "Gadget", "Bracket", "Bearing"};

inline uint32_t Next(uint32_t& s) {
  s = s * 1103515245u + 12345u;
  return (s >> 8) & 0xFFFFFF;
}

// Line i (0-based) of page p (0-based).
inline std::string LineText(int p, int i) {
  uint32_t s = static_cast<uint32_t>(p) * 7919u + static_cast<uint32_t>(i) * 104729u + 12345u;
  const char* a = kWords[Next(s) % 24];
  const char* b = kWords[Next(s) % 24];
  const char* c = kWords[Next(s) % 24];
  unsigned qty = Next(s) % 500 + 1, cents = Next(s) % 100000;
  unsigned long long total = static_cast<unsigned long long>(qty) * cents;
  char buf[256];
  std::snprintf(buf, sizeof buf, "%05d-%02d %s %s %s  qty %u  @ %u.%02u  = %llu.%02llu EUR", p + 1, i + 1, a, b, c,
                qty, cents / 100, cents % 100, total / 100, total % 100);
  return buf;
}

}  // namespace workload
