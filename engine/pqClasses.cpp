/*
 * Reads and writes integers on the memory stream in big-endian order through ReadBuffer and
 * WriteBuffer, and pads the stream to four-byte boundaries.
 */
#include "engine/pqClasses.h"

#include <algorithm>

namespace quill {

uint8_t TpqExtMemStream::ReadByte() {
  uint8_t b = 0;
  ReadBuffer(&b, 1);
  return b;
}

uint16_t TpqExtMemStream::ReadWord() {
  uint8_t b[2];
  ReadBuffer(b, 2);
  // Big-endian: the bytes 0x12, 0x34 read as 0x1234; WriteWord writes them in that order.
  return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

int32_t TpqExtMemStream::ReadLong() {
  uint8_t b[4];
  ReadBuffer(b, 4);
  return static_cast<int32_t>((uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3]);
}

std::string TpqExtMemStream::ReadString(int64_t count) {
  // A negative count reads nothing and returns an empty string.
  std::string s(static_cast<size_t>(std::max<int64_t>(count, 0)), '\0');
  ReadBuffer(s.data(), static_cast<int64_t>(s.size()));
  return s;
}

// The new position is clamped to 0..Size(): at 10 in a 12-byte stream, Skip(5) stops at 12.
void TpqExtMemStream::Skip(int64_t delta) { SetPosition(std::clamp<int64_t>(Position() + delta, 0, Size())); }

void TpqExtMemStream::WriteByte(uint8_t b) { WriteBuffer(&b, 1); }

void TpqExtMemStream::WriteBytes(std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) WriteByte(b);
}

void TpqExtMemStream::WriteWord(uint16_t w) {
  uint8_t b[2] = {static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)};
  WriteBuffer(b, 2);
}

void TpqExtMemStream::WriteWords(std::initializer_list<uint16_t> words) {
  for (uint16_t w : words) WriteWord(w);
}

void TpqExtMemStream::WriteLong(int32_t l) {
  uint32_t u = static_cast<uint32_t>(l);
  uint8_t b[4] = {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 8),
                  static_cast<uint8_t>(u)};
  WriteBuffer(b, 4);
}

void TpqExtMemStream::WriteLongs(std::initializer_list<int32_t> longs) {
  for (int32_t l : longs) WriteLong(l);
}

void TpqExtMemStream::PadToLong() {
  Seek(0, soEnd);
  // Zero bytes to the next multiple of four, kept in fPadCount: size 10 gives 2, size 12 gives 0.
  fPadCount = (4 - Size() % 4) % 4;
  for (int64_t i = 0; i < fPadCount; ++i) WriteByte(0);
}

}  // namespace quill
