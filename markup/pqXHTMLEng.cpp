/*
 * Sets the XHTML engine's file extension and description, and starts every page file with a UTF-8
 * XML declaration.
 */
#include "markup/pqXHTMLEng.h"

namespace quill {

const char* const SXHTMLDescription = "Extended HyperText Markup Language";

TpqXHTMLEngine::TpqXHTMLEngine(TComponent* owner) : TpqHTMLEngine(owner) {
  SetFileExtension("htm");
  SetFileDescription(SXHTMLDescription);
}

void TpqXHTMLEngine::GetDocumentPrologue(std::string& text) { text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"; }

}  // namespace quill
