// TpqExPDFEngine: the PDF engine with the seams for the security handler (encrypted
// strings and streams, the encryption dictionary and the trailer's /Encrypt and /ID) and
// for the viewer features (viewer preferences, page transitions, outlines). Each override
// below says what it adds; until those features are switched on they add nothing, so the
// file is the one TpqCustomPDFEngine writes.
#pragma once

#include "pdf/pqCstPDFEng.h"

namespace quill {

class TpqExPDFEngine : public TpqCustomPDFEngine {
public:
  explicit TpqExPDFEngine(TComponent* owner = nullptr) : TpqCustomPDFEngine(owner) {}
  std::string ClassName() const override { return "TpqExPDFEngine"; }

protected:
  // Catalog: /ViewerPreferences, /PageMode, /PageLayout, /Outlines join the base entries.
  void WriteCatalogEntries(std::string& text) override;
  // Page dictionary: /Trans and /Dur join the base entries.
  void WritePageEntries(std::string& text) override;
  // The outline tree and the encryption dictionary.
  void WriteExtraObjects() override;
  // Trailer: /Encrypt and /ID join the base entries.
  void WriteTrailerEntries(std::string& text) override;
  // The security handler's RC4 over stream bytes and strings.
  void EncryptStream(TMemoryStream& data, int64_t size, int generation, int objectNumber) override;
  void EncryptString(const std::string& text, int objectNumber, std::string& result, int generation) override;
};

}  // namespace quill
