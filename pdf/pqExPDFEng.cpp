#include "pdf/pqExPDFEng.h"

namespace quill {

void TpqExPDFEngine::WriteCatalogEntries(std::string& text) { TpqCustomPDFEngine::WriteCatalogEntries(text); }

void TpqExPDFEngine::WritePageEntries(std::string& text) { TpqCustomPDFEngine::WritePageEntries(text); }

void TpqExPDFEngine::WriteExtraObjects() { TpqCustomPDFEngine::WriteExtraObjects(); }

void TpqExPDFEngine::WriteTrailerEntries(std::string& text) { TpqCustomPDFEngine::WriteTrailerEntries(text); }

void TpqExPDFEngine::EncryptStream(TMemoryStream& data, int64_t size, int generation, int objectNumber) {
  TpqCustomPDFEngine::EncryptStream(data, size, generation, objectNumber);
}

void TpqExPDFEngine::EncryptString(const std::string& text, int objectNumber, std::string& result,
                                   int generation) {
  TpqCustomPDFEngine::EncryptString(text, objectNumber, result, generation);
}

}  // namespace quill
