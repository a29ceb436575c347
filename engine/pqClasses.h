// TpqComponent, the base of every engine, settings component and adapter, and
// TpqExtMemStream, the memory stream with big-endian typed readers and writers that the
// binary writers (PDF fonts, PNG, TIFF) use.
//
// Naming in engine/: classes Tpq..., units pq..., enumeration values with a short prefix;
// a unit is one .h/.cpp pair named after it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/Classes.h"

namespace quill {

using namespace vcl;

class TpqComponent : public TComponent {
public:
  explicit TpqComponent(TComponent* owner = nullptr) : TComponent(owner) {}
  // Informational only: the setters ignore the value.
  virtual std::string About() const { return ""; }
  void SetAbout(const std::string&) {}
  virtual std::string Version() const { return ""; }
  void SetVersion(const std::string&) {}
};

class TpqExtMemStream : public TMemoryStream {
public:
  uint8_t ReadByte();
  uint16_t ReadWord();
  int32_t ReadLong();
  std::string ReadString(int64_t count);
  // Position += delta, clamped to 0 .. Size.
  void Skip(int64_t delta);
  void WriteByte(uint8_t b);
  void WriteBytes(std::initializer_list<uint8_t> bytes);
  using TMemoryStream::WriteString;
  void WriteWord(uint16_t w);
  void WriteWords(std::initializer_list<uint16_t> words);
  void WriteLong(int32_t l);
  void WriteLongs(std::initializer_list<int32_t> longs);
  // Moves to the end and appends 0..3 zero bytes so that the size is a multiple of 4.
  void PadToLong();
  int64_t PadCount() const { return fPadCount; }

private:
  int64_t fPadCount = 0;
};

}  // namespace quill
