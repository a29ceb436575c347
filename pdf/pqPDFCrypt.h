// The standard password-based security handler of PDF 1.3/1.4 (revision 2 at 40 bits,
// revision 3 at 128 bits): the settings an application fills in, and the handler that turns
// them into the file key, the /O and /U entries, the permission word and per-object RC4.
//
// Passwords are secrets. They live only in TpqPDFEncryptionSettings and in the handler for
// the length of one document; nothing here writes, logs or prints them, and the handler
// wipes its copies when it is freed. What reaches the file is the hashed /O and /U.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/pqDocTypes.h"
#include "platform/SysUtils.h"

namespace quill {

enum TpqPDFEncryptionLevel : uint8_t { el40bit, el128bit };

enum TpqUserPermissionsType : uint8_t {
  AllowCopy,
  AllowModify,
  AllowPrint,
  AllowAnnotation,
  AllowFormFill,
  AllowAccessibility,
  AllowDocAssembly,
  AllowHighResPrint
};
using TpqUserPermissions = TpqSet<TpqUserPermissionsType>;

inline constexpr TpqUserPermissions AllUserPermissions{AllowCopy,        AllowModify,      AllowPrint,
                                                       AllowAnnotation,  AllowFormFill,    AllowAccessibility,
                                                       AllowDocAssembly, AllowHighResPrint};

// What the application asks for; copied into the handler when a document starts.
class TpqPDFEncryptionSettings {
public:
  TpqPDFEncryptionSettings() = default;
  TpqPDFEncryptionSettings(const TpqPDFEncryptionSettings&) = default;
  TpqPDFEncryptionSettings& operator=(const TpqPDFEncryptionSettings&) = default;
  ~TpqPDFEncryptionSettings();
  void Assign(const TpqPDFEncryptionSettings& src) { *this = src; }

  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool v) { fEnabled = v; }
  TpqPDFEncryptionLevel Level() const { return fLevel; }
  void SetLevel(TpqPDFEncryptionLevel v) { fLevel = v; }
  const std::string& OwnerPassword() const { return fOwnerPassword; }
  void SetOwnerPassword(const std::string& v);
  const std::string& UserPassword() const { return fUserPassword; }
  void SetUserPassword(const std::string& v);
  TpqUserPermissions UserPermissions() const { return fUserPermissions; }
  void SetUserPermissions(TpqUserPermissions v) { fUserPermissions = v; }

private:
  bool fEnabled = false;
  TpqPDFEncryptionLevel fLevel = el128bit;
  std::string fOwnerPassword;
  std::string fUserPassword;
  TpqUserPermissions fUserPermissions = AllUserPermissions;
};

// Overwrites a secret's bytes before its memory is given back.
void WipeSecret(std::string& s);

// ---- Helpers for command-line front ends ---------------------------------------------------
// A password kept out of the process list: the first line of a file, or of standard input
// when path is "-". One trailing LF or CR LF is dropped; everything else (blanks too) is
// part of the password, and an empty file gives the empty password. A file that cannot be
// read raises EFOpenError naming it, without any of its content.
std::string ReadPasswordFile(const std::string& path);
// A comma-separated list of permission names: print, modify, copy, annotate, fill-forms,
// accessibility, assemble, print-high, or "all" / "none". An unknown name raises
// EConvertError naming it.
TpqUserPermissions ParseUserPermissions(std::string_view list);

// ---- Primitives (nettle's MD5 and RC4) ------------------------------------------------------
using TpqMD5Digest = std::array<uint8_t, 16>;
// The digest of the concatenation of the parts.
TpqMD5Digest PDFMD5(std::initializer_list<std::string_view> parts);
// RC4 of data under key, from a fresh state, in place.
void PDFRC4(std::string_view key, uint8_t* data, size_t size);
// The 32-byte password padding string of the standard security handler.
std::string_view PDFPasswordPadding();
// The first min(length, 32) bytes of password followed by the start of the padding string.
std::string PDFPadPassword(std::string_view password);

// One document's handler: computes everything once at construction. It keeps no copy of
// the passwords, only what is derived from them.
class TpqPDFEncryption {
public:
  // fileId: the bytes the document identifier is derived from (file name and extension);
  // date: the document's date string.
  TpqPDFEncryption(const std::string& fileId, const std::string& date, const TpqPDFEncryptionSettings& settings);
  TpqPDFEncryption(const TpqPDFEncryption&) = delete;
  TpqPDFEncryption& operator=(const TpqPDFEncryption&) = delete;
  ~TpqPDFEncryption();

  int KeyLength() const { return fKeyLength; }
  int Revision() const { return fRevision; }
  TpqPDFEncryptionLevel Level() const { return fLevel; }
  uint32_t Permissions() const { return fPermissions; }
  const std::string& DocumentID() const { return fDocumentID; }
  const std::string& OwnerEntry() const { return fOwnerEntry; }
  const std::string& UserEntry() const { return fUserEntry; }
  const std::string& Key() const { return fKey; }

  // The permission word P for a set of permissions at a revision (2 or 3).
  static uint32_t PermissionWord(TpqUserPermissions permissions, int revision);
  // The RC4 key of one object: the first min(n + 5, 16) bytes of MD5(key, N, G).
  std::string ObjectKey(int objectNumber, int generation) const;
  // Encrypts data in place with the object's key.
  void Encrypt(uint8_t* data, size_t size, int objectNumber, int generation) const;
  std::string Encrypt(const std::string& text, int objectNumber, int generation) const;
  // The encryption dictionary's entries (without the object framing), ending with CR LF.
  std::string DictionaryText() const;

private:
  void ComputeOwnerEntry(const std::string& paddedOwner, const std::string& paddedUser);
  void ComputeKey(const std::string& paddedUser);
  void ComputeUserEntry();

  TpqPDFEncryptionLevel fLevel;
  int fKeyLength;
  int fRevision;
  uint32_t fPermissions;
  std::string fDocumentID, fOwnerEntry, fUserEntry, fKey;
};

}  // namespace quill
