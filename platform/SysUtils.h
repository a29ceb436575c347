// Stand-in for the runtime's base exception classes and the conversions that raise them.
//
// Convention for the platform layer: types keep the platform's names (TFont, TStream,
// Exception ...) so that engine code reads like its description; everything inside is
// plain C++. Every exception of the system derives from Exception.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vcl {

// Base of every exception raised by the system. Message() is the text shown to users.
class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string& msg) : std::runtime_error(msg) {}
  std::string Message() const { return what(); }
  virtual const char* ClassName() const { return "Exception"; }
};

#define VCL_EXCEPTION(Name, Base)                            \
  class Name : public Base {                                 \
  public:                                                    \
    using Base::Base;                                        \
    const char* ClassName() const override { return #Name; } \
  }

VCL_EXCEPTION(EConvertError, Exception);     // failed string-to-number conversion, bad Assign
VCL_EXCEPTION(EListError, Exception);        // list index out of bounds
VCL_EXCEPTION(EStreamError, Exception);      // read past end, bad seek
VCL_EXCEPTION(EFCreateError, EStreamError);  // a file stream that could not be created
VCL_EXCEPTION(EFOpenError, EStreamError);    // a file stream that could not be opened
VCL_EXCEPTION(EInvalidGraphic, Exception);   // an image file that cannot be read
VCL_EXCEPTION(EOutOfResources, Exception);   // a resource limit (absurd bitmap size ...)

// StrToInt: decimal (optionally signed, surrounding blanks allowed) or $hex.
// Raises EConvertError "'S' is not a valid integer value".
int StrToInt(std::string_view s);
// Like StrToInt but returns def instead of raising.
int StrToIntDef(std::string_view s, int def);

// "List index out of bounds (N)"
[[noreturn]] void ListIndexError(long long index);

// Locale-independent number formatting: the decimal separator is always '.'.
// FormatFixed(0.50196, 4) -> "0.5020". Halves round as printf does (to even on the binary value).
std::string FormatFixed(double value, int decimals);
// Shortest round-trip form of a double ("0.1", "96", "1e+300").
std::string FormatShortest(double value);
// Lower-case / upper-case of ASCII letters only (bytes >= 0x80 unchanged).
std::string LowerCase(std::string_view s);
std::string UpperCase(std::string_view s);
std::string Trim(std::string_view s);  // drops bytes <= ' ' at both ends, as the runtime does
bool SameText(std::string_view a, std::string_view b);

// Round half to even, the processor's default rounding used everywhere in the system.
long long RoundHalfEven(double v);

}  // namespace vcl
