// TpqXHTMLEngine: the HTML engine writing XHTML 1.0 Transitional: every page file starts with
// an XML declaration, its text is UTF-8 as that declaration says, and its markup is
// well-formed XML (quoted attributes, closed elements, numeric character references). The
// contents page stays HTML.
#pragma once

#include "markup/pqHTMLEng.h"

namespace quill {

extern const char* const SXHTMLDescription;  // "Extended HyperText Markup Language"

class TpqXHTMLEngine : public TpqHTMLEngine {
public:
  explicit TpqXHTMLEngine(TComponent* owner = nullptr);
  std::string ClassName() const override { return "TpqXHTMLEngine"; }

protected:
  void GetDocumentPrologue(std::string& text) override;
  THTMLDialect Dialect() const override { return THTMLDialect::Xhtml; }
};

}  // namespace quill
