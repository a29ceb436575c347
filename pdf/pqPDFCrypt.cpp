/*
 * Implements the standard password security handler on nettle's MD5 and RC4, plus helpers that
 * read a password from a file and parse permission names. The TpqPDFEncryption constructor hashes
 * the file id and date into the document identifier and pads both passwords. It then derives /O,
 * the file key and /U in that order: the key hashes /O, and /U is made with the key. Afterwards
 * ObjectKey mixes the file key with an object's number and generation, Encrypt runs RC4 under that
 * key, and DictionaryText writes the derived values out. Padded passwords and temporary keys are
 * zeroed with WipeSecret once used.
 */
#include "pdf/pqPDFCrypt.h"

#include <nettle/arcfour.h>
#include <nettle/md5.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>

#include "pdf/pqPDFWriter.h"

namespace quill {

namespace {

// The padding string every password is filled up with (PDF Reference, algorithm 3.2).
constexpr uint8_t kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                  0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                  0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// The 16 raw digest bytes as a string, so they can be hashed again or used as a key.
std::string AsString(const TpqMD5Digest& d) { return std::string(reinterpret_cast<const char*>(d.data()), d.size()); }

// key is taken by value, so the caller's key stays unchanged for the next pass.
std::string XorEach(std::string key, uint8_t value) {
  for (char& c : key) c = static_cast<char>(static_cast<uint8_t>(c) ^ value);
  return key;
}

void RC4InPlace(std::string_view key, std::string& data) {
  PDFRC4(key, reinterpret_cast<uint8_t*>(data.data()), data.size());
}

}  // namespace

void WipeSecret(std::string& s) {
  // A volatile pointer keeps the compiler from dropping stores to memory about to be freed.
  volatile char* p = s.data();
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

TpqPDFEncryptionSettings::~TpqPDFEncryptionSettings() {
  WipeSecret(fOwnerPassword);
  WipeSecret(fUserPassword);
}

void TpqPDFEncryptionSettings::SetOwnerPassword(const std::string& v) {
  // The previous password is zeroed before the new one is assigned over it.
  WipeSecret(fOwnerPassword);
  fOwnerPassword = v;
}

void TpqPDFEncryptionSettings::SetUserPassword(const std::string& v) {
  WipeSecret(fUserPassword);
  fUserPassword = v;
}

std::string ReadPasswordFile(const std::string& path) {
  std::string line;
  // "-" means standard input rather than a file of that name.
  if (path == "-") {
    std::getline(std::cin, line);
  } else {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw vcl::EFOpenError("Cannot open password file \"" + path + "\"");
    std::getline(in, line);
    // Only bad() counts as failure; an empty file sets eof and fail, and yields the empty
    // password.
    if (in.bad()) throw vcl::EFOpenError("Cannot read password file \"" + path + "\"");
  }
  // getline already removed the LF; this drops the CR of a CR LF ending.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

TpqUserPermissions ParseUserPermissions(std::string_view list) {
  static const std::pair<std::string_view, TpqUserPermissionsType> names[] = {
      {"print", AllowPrint},          {"modify", AllowModify},          {"copy", AllowCopy},
      {"annotate", AllowAnnotation},  {"fill-forms", AllowFormFill},    {"accessibility", AllowAccessibility},
      {"assemble", AllowDocAssembly}, {"print-high", AllowHighResPrint}};
  // "all" and "none" are whole-list keywords, tested before any splitting.
  if (list == "all") return AllUserPermissions;
  TpqUserPermissions result;
  if (list == "none" || list.empty()) return result;
  size_t start = 0;
  // The last word ends at the list's end because find returns npos, clamped to size. A trailing or
  // doubled comma gives an empty word, which is rejected as unknown.
  while (start <= list.size()) {
    const size_t comma = std::min(list.find(',', start), list.size());
    const std::string_view word = list.substr(start, comma - start);
    auto it = std::find_if(std::begin(names), std::end(names), [&](const auto& n) { return n.first == word; });
    if (it == std::end(names)) throw vcl::EConvertError("Unknown PDF permission \"" + std::string(word) + "\"");
    result.Include(it->second);
    start = comma + 1;
  }
  return result;
}

// ---- Primitives ------------------------------------------------------------------------------

TpqMD5Digest PDFMD5(std::initializer_list<std::string_view> parts) {
  md5_ctx ctx;
  md5_init(&ctx);
  for (std::string_view p : parts) md5_update(&ctx, p.size(), reinterpret_cast<const uint8_t*>(p.data()));
  TpqMD5Digest d;
  md5_digest(&ctx, d.size(), d.data());
  return d;
}

void PDFRC4(std::string_view key, uint8_t* data, size_t size) {
  arcfour_ctx ctx;
  arcfour_set_key(&ctx, key.size(), reinterpret_cast<const uint8_t*>(key.data()));
  arcfour_crypt(&ctx, size, data, data);
  // Clears the key schedule so it does not stay in memory after the call.
  std::memset(&ctx, 0, sizeof ctx);
}

std::string_view PDFPasswordPadding() { return {reinterpret_cast<const char*>(kPadding), sizeof kPadding}; }

std::string PDFPadPassword(std::string_view password) {
  // For example, a 5-byte password gives those 5 bytes plus the first 27 padding bytes; anything
  // past 32 bytes is cut off.
  const size_t n = std::min<size_t>(password.size(), 32);
  std::string r(password.substr(0, n));
  r.append(PDFPasswordPadding().substr(0, 32 - n));
  return r;
}

// ---- Handler ---------------------------------------------------------------------------------

TpqPDFEncryption::TpqPDFEncryption(const std::string& fileId, const std::string& date,
                                   const TpqPDFEncryptionSettings& settings)
    : fLevel(settings.Level()),
      fKeyLength(settings.Level() == el40bit ? 5 : 16),
      fRevision(settings.Level() == el40bit ? 2 : 3),
      fPermissions(PermissionWord(settings.UserPermissions(), fRevision)) {
  // The identifier is the 16-byte MD5 of fileId followed by date.
  fDocumentID = AsString(PDFMD5({fileId, date}));
  std::string paddedUser = PDFPadPassword(settings.UserPassword());
  // Without an owner password the user password opens the document with full rights.
  std::string paddedOwner =
      PDFPadPassword(settings.OwnerPassword().empty() ? settings.UserPassword() : settings.OwnerPassword());
  // The order matters: ComputeKey hashes fOwnerEntry, and ComputeUserEntry encrypts with fKey.
  ComputeOwnerEntry(paddedOwner, paddedUser);
  ComputeKey(paddedUser);
  ComputeUserEntry();
  WipeSecret(paddedOwner);
  WipeSecret(paddedUser);
}

TpqPDFEncryption::~TpqPDFEncryption() { WipeSecret(fKey); }

uint32_t TpqPDFEncryption::PermissionWord(TpqUserPermissions permissions, int revision) {
  // Bits 1-2 are zero and the reserved high bits one; revision 2 also sets bits 9-12, which
  // it does not define.
  uint32_t p = revision == 2 ? 0xFFFFFFC0u : 0xFFFFF0C0u;
  // The added values are bits 3 to 6 of P. For example, at revision 3, print and copy give
  // 0xFFFFF0C0 + 4 + 16 = 0xFFFFF0D4.
  if (permissions.Contains(AllowPrint)) p += 4;
  if (permissions.Contains(AllowModify)) p += 8;
  if (permissions.Contains(AllowCopy)) p += 16;
  if (permissions.Contains(AllowAnnotation)) p += 32;
  if (revision == 2) return p;
  if (permissions.Contains(AllowFormFill)) p += 256;
  if (permissions.Contains(AllowAccessibility)) p += 512;
  if (permissions.Contains(AllowDocAssembly)) p += 1024;
  // High-resolution printing is granted only together with AllowPrint.
  if (permissions.Contains(AllowHighResPrint) && permissions.Contains(AllowPrint)) p += 2048;
  return p;
}

// /O: the padded user password, RC4-encrypted under a key hashed from the owner password.
void TpqPDFEncryption::ComputeOwnerEntry(const std::string& paddedOwner, const std::string& paddedUser) {
  TpqMD5Digest h = PDFMD5({paddedOwner});
  // Revision 3 re-hashes the digest 50 more times before taking the key bytes.
  if (fRevision == 3)
    for (int i = 0; i < 50; ++i) h = PDFMD5({AsString(h)});
  std::string k = AsString(h).substr(0, fKeyLength);
  fOwnerEntry = paddedUser;
  if (fRevision == 2) {
    RC4InPlace(k, fOwnerEntry);
  } else {
    // Twenty RC4 passes, each under the key XORed with the pass number; pass 0 uses the key as it
    // is.
    for (int i = 0; i <= 19; ++i) RC4InPlace(XorEach(k, static_cast<uint8_t>(i)), fOwnerEntry);
  }
  WipeSecret(k);
}

// The file key from the padded user password, /O, P and the document identifier.
void TpqPDFEncryption::ComputeKey(const std::string& paddedUser) {
  // P enters the hash as four bytes, low byte first.
  const char p[4] = {static_cast<char>(fPermissions & 0xFF), static_cast<char>((fPermissions >> 8) & 0xFF),
                     static_cast<char>((fPermissions >> 16) & 0xFF), static_cast<char>((fPermissions >> 24) & 0xFF)};
  TpqMD5Digest h = PDFMD5({paddedUser, fOwnerEntry, std::string_view(p, 4), fDocumentID});
  if (fRevision == 3)
    for (int i = 0; i < 50; ++i) h = PDFMD5({AsString(h).substr(0, fKeyLength)});
  fKey = AsString(h).substr(0, fKeyLength);
}

// /U: what the file key makes of the padding string, so a reader can test a user password.
void TpqPDFEncryption::ComputeUserEntry() {
  if (fRevision == 2) {
    fUserEntry = std::string(PDFPasswordPadding());
    RC4InPlace(fKey, fUserEntry);
    return;
  }
  // Revision 3 encrypts the MD5 of the padding and the identifier through the same 20 XOR passes,
  // then fills the entry up to 32 bytes with zeros.
  std::string first = AsString(PDFMD5({PDFPasswordPadding(), fDocumentID}));
  for (int i = 0; i <= 19; ++i) RC4InPlace(XorEach(fKey, static_cast<uint8_t>(i)), first);
  fUserEntry = first + std::string(16, '\0');
}

std::string TpqPDFEncryption::ObjectKey(int objectNumber, int generation) const {
  // Low three bytes of the object number, then the low two bytes of the generation.
  const char suffix[5] = {static_cast<char>(objectNumber & 0xFF), static_cast<char>((objectNumber >> 8) & 0xFF),
                          static_cast<char>((objectNumber >> 16) & 0xFF), static_cast<char>(generation & 0xFF),
                          static_cast<char>((generation >> 8) & 0xFF)};
  const std::string h = AsString(PDFMD5({fKey, std::string_view(suffix, 5)}));
  // A 5-byte key gives a 10-byte object key; a 16-byte key is capped at 16.
  return h.substr(0, std::min(fKeyLength + 5, 16));
}

void TpqPDFEncryption::Encrypt(uint8_t* data, size_t size, int objectNumber, int generation) const {
  std::string key = ObjectKey(objectNumber, generation);
  PDFRC4(key, data, size);
  WipeSecret(key);
}

std::string TpqPDFEncryption::Encrypt(const std::string& text, int objectNumber, int generation) const {
  // Works on a copy, so text itself is left unchanged.
  std::string r = text;
  Encrypt(reinterpret_cast<uint8_t*>(r.data()), r.size(), objectNumber, generation);
  return r;
}

std::string TpqPDFEncryption::DictionaryText() const {
  std::string text = fRevision == 2 ? "/V 1/R 2" : "/V 2/R 3";
  // P is a bit field; it is written as the unsigned value of its 32 bits.
  text += "/P " + std::to_string(fPermissions);
  // Only the 128-bit revision states its key length, in bits.
  if (fRevision == 3) text += "/Length 128";
  // /O and /U hold raw bytes, so they are written as hex strings.
  text += "/Filter/Standard/O <" + PDFHexBytes(fOwnerEntry) + ">/U <" + PDFHexBytes(fUserEntry) + ">\r\n";
  return text;
}

}  // namespace quill
