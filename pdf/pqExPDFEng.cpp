#include "pdf/pqExPDFEng.h"

#include <array>

#include "engine/pqUtils.h"

namespace quill {

// ---- Viewer preferences and transitions -----------------------------------------------------

std::string TransitionStyleText(TpqTransitionEffect effect) {
  static const std::array<const char*, 17> styles = {
      "/R",           "/Split/Dm/H/M/I", "/Split/Dm/H/M/O", "/Split/Dm/V/M/I", "/Split/Dm/V/M/O", "/Blinds/Dm/H",
      "/Blinds/Dm/V", "/Box/M/I",        "/Box/M/O",        "/Wipe/Di 0",      "/Wipe/Di 90",     "/Wipe/Di 180",
      "/Wipe/Di 270", "/Dissolve",       "/Glitter/Di 0",   "/Glitter/Di 270", "/Glitter/Di 315",
  };
  const size_t i = static_cast<size_t>(effect);
  return i < styles.size() ? styles[i] : styles[0];
}

namespace {

const char* PageModeName(TpqPageMode mode) {
  switch (mode) {
    case pmUseOutlines: return "/UseOutlines";
    case pmUseThumbs: return "/UseThumbs";
    case pmFullScreen: return "/FullScreen";
    default: return "/UseNone";
  }
}

const char* PageLayoutName(TpqPageLayout layout) {
  switch (layout) {
    case plOneColumn: return "/OneColumn";
    case plTwoColumnLeft: return "/TwoColumnLeft";
    case plTwoColumnRight: return "/TwoColumnRight";
    default: return "/SinglePage";
  }
}

const char* NonFullScreenName(TpqNonFullScreenPageMode mode) {
  switch (mode) {
    case nfspmUseOutlines: return "/UseOutlines";
    case nfspmUseThumbs: return "/UseThumbs";
    default: return "/UseNone";
  }
}

}  // namespace

std::string ViewerPreferenceEntries(const TpqViewerPreferences& prefs) {
  std::string text = std::string("/PageMode") + PageModeName(prefs.PageMode()) + "/PageLayout" +
                     PageLayoutName(prefs.PageLayout()) + "/ViewerPreferences <<";
  if (prefs.CenterWindow()) text += "/CenterWindow true";
  if (prefs.FitWindow()) text += "/FitWindow true";
  if (prefs.HideWindowUI()) text += "/HideWindowUI true";
  if (prefs.HideMenuBar()) text += "/HideMenubar true";
  if (prefs.HideToolBar()) text += "/HideToolbar true";
  if (prefs.PageMode() == pmFullScreen)
    text += std::string("/NonFullScreenPageMode") + NonFullScreenName(prefs.NonFullScreenPageMode());
  return text + " >>";
}

std::string TransitionEntries(const TpqPresentationMode& mode) {
  const std::string d = std::to_string(mode.Duration());
  return "/Dur " + d + "/Trans <</Type/Trans/D " + d + "/S" + TransitionStyleText(mode.TransitionEffect()) + " >>";
}

// ---- Engine --------------------------------------------------------------------------------

TpqExPDFEngine::TpqExPDFEngine(TComponent* owner) : TpqCustomPDFEngine(owner) {}

TpqExPDFEngine::~TpqExPDFEngine() = default;

void TpqExPDFEngine::RenderDocBegin() {
  // A document that failed half-way must not leave its handler to the next one.
  fCrypt.reset();
  fHandlerMade = false;
  fOutlineRoot = -1;
  TpqCustomPDFEngine::RenderDocBegin();
}

void TpqExPDFEngine::CreateSecurityHandler() {
  if (fHandlerMade) return;
  fHandlerMade = true;
  if (!fEncryption.Enabled()) return;
  // The identifier is derived from the name and extension run together, without the dot.
  fCrypt = std::make_unique<TpqPDFEncryption>(FileName() + FileExtension(), DateString(), fEncryption);
}

void TpqExPDFEngine::RenderPageBegin() {
  CreateSecurityHandler();
  TpqCustomPDFEngine::RenderPageBegin();
}

void TpqExPDFEngine::RenderDocEnd() {
  // Without any output page the catalog is only written now.
  CreateSecurityHandler();
  WriteOutlines();
  TpqCustomPDFEngine::RenderDocEnd();
  fCrypt.reset();
  fHandlerMade = false;
  fOutlineRoot = -1;
}

void TpqExPDFEngine::WriteCatalogEntries(std::string& text) {
  TpqCustomPDFEngine::WriteCatalogEntries(text);
  text += ViewerPreferenceEntries(fViewerPreferences);
  // Pages output one at a time write the catalog with the first page, before later
  // entries are known, so the outline root is announced then in any case.
  if (TOCCount() == 0 && !Preferences().ProcessAfterEachPage()) return;
  fOutlineRoot = NextObjectNumber();
  text += "/Outlines " + ObjectRef(fOutlineRoot);
}

void TpqExPDFEngine::WritePageEntries(std::string& text) {
  TpqCustomPDFEngine::WritePageEntries(text);
  text += TransitionEntries(fViewerPreferences.PresentationMode());
}

void TpqExPDFEngine::WriteExtraObjects() {
  TpqCustomPDFEngine::WriteExtraObjects();
  if (!fCrypt) return;
  fEncryptObject = NextObjectNumber();
  WriteObject(fCrypt->DictionaryText(), fEncryptObject, true);
}

void TpqExPDFEngine::WriteTrailerEntries(std::string& text) {
  TpqCustomPDFEngine::WriteTrailerEntries(text);
  if (!fCrypt) return;
  const std::string id = "<" + PDFHexBytes(fCrypt->DocumentID()) + ">";
  text += "/ID [" + id + id + "]/Encrypt " + ObjectRef(fEncryptObject);
}

void TpqExPDFEngine::EncryptStream(TMemoryStream& data, int64_t size, int generation, int objectNumber) {
  if (!fCrypt) return;
  const int64_t n = std::min<int64_t>(size, data.Size());
  if (n > 0) fCrypt->Encrypt(static_cast<uint8_t*>(data.Memory()), static_cast<size_t>(n), objectNumber, generation);
}

void TpqExPDFEngine::EncryptString(const std::string& text, int objectNumber, std::string& result, int generation) {
  if (!fCrypt) {
    result = text;
    return;
  }
  result = fCrypt->Encrypt(text, objectNumber, generation);
}

// ---- Outlines ------------------------------------------------------------------------------

// /A with a URI action for a link entry, /Dest to the top of its page for a page entry;
// nothing for an entry whose page was not output.
std::string TpqExPDFEngine::OutlineTarget(const TpqTOCItem& item, int objectNumber) {
  if (!item.Link.empty()) {
    std::string uri;
    EncryptString(Trim(item.Link), objectNumber, uri, 0);
    return "/A <</S /URI /URI<" + PDFHexBytes(uri) + "> >>";
  }
  const TpqPageInfo* page = OutputPageInfo(item.PageNo);
  if (!page) return {};
  const double y = page->Height == 0 ? item.Top * PointsPerPixel() : page->Height - item.Top * PointsPerPixel();
  return "/Dest [" + ObjectRef(page->PageObject) + " /XYZ " + FormatNumber(0) + " " + FormatNumber(y) + " null]";
}

// The outline tree. Each group of siblings is numbered in list order before any of their
// children; then, from the last sibling back to the first, the sibling's children are
// written and after them the sibling itself, so every object is written once its subtree is
// complete and the root comes last. An explicit stack keeps deep nesting off the call stack.
void TpqExPDFEngine::WriteOutlines() {
  if (fOutlineRoot < 0) return;
  if (TOCCount() == 0) {
    WriteObject("/Type/Outlines/Count 0\r\n", fOutlineRoot, true);
    return;
  }
  const std::vector<TpqTOCItem>& items = TOCItems();
  std::vector<std::vector<int>> children(items.size());
  std::vector<int> topLevel;
  for (size_t k = 0; k < items.size(); ++k) {
    const int parent = items[k].ParentIndex;
    if (parent < 0 || static_cast<size_t>(parent) >= k)
      topLevel.push_back(static_cast<int>(k));
    else
      children[parent].push_back(static_cast<int>(k));
  }
  struct Group {
    const std::vector<int>* members;
    std::vector<int> objects;
    int parentObject;
    int next;                   // the member being finished, counting down
    bool childrenDone = false;  // its children's group has been written
    int childFirst = 0, childLast = 0, childCount = 0;
  };
  auto open = [&](const std::vector<int>& members, int parentObject) {
    Group g{&members, {}, parentObject, static_cast<int>(members.size()) - 1};
    for (size_t i = 0; i < members.size(); ++i) g.objects.push_back(NextObjectNumber());
    return g;
  };
  if (topLevel.empty()) return;
  std::vector<Group> stack;
  stack.push_back(open(topLevel, fOutlineRoot));
  int rootFirst = 0, rootLast = 0, rootCount = 0;
  while (!stack.empty()) {
    Group& g = stack.back();
    if (g.next < 0) {
      const int first = g.objects.front(), last = g.objects.back(), count = static_cast<int>(g.objects.size());
      stack.pop_back();
      if (stack.empty()) {
        rootFirst = first, rootLast = last, rootCount = count;
      } else {
        Group& up = stack.back();
        up.childrenDone = true, up.childFirst = first, up.childLast = last, up.childCount = count;
      }
      continue;
    }
    const int k = (*g.members)[g.next];
    if (!g.childrenDone && !children[k].empty()) {
      const int parentObject = g.objects[g.next];
      stack.push_back(open(children[k], parentObject));
      continue;
    }
    const TpqTOCItem& item = items[k];
    const int o = g.objects[g.next];
    // A title that lost characters to the code page goes out with all of them.
    const bool wide = !item.TitleUtf8.empty();
    const std::string plain = wide ? PDFTextStringUtf8(item.TitleUtf8) : PDFTextString(item.Title);
    std::string title;
    EncryptString(plain, o, title, 0);
    // Unicode titles go in hexadecimal; plain ones stay readable in the file.
    std::string text = (!wide && plain == item.Title ? "/Title (" + EscapeString(title) + ")"
                                                     : "/Title <" + PDFHexBytes(title) + ">") +
                       OutlineTarget(item, o);
    text += "/Parent " + ObjectRef(g.parentObject);
    if (g.next > 0) text += "/Prev " + ObjectRef(g.objects[g.next - 1]);
    if (g.next + 1 < static_cast<int>(g.objects.size())) text += "/Next " + ObjectRef(g.objects[g.next + 1]);
    if (g.childrenDone) {
      // Top-level entries open with their children shown; deeper levels start closed.
      text += "/First " + ObjectRef(g.childFirst) + "/Last " + ObjectRef(g.childLast) + "/Count " +
              (item.ParentIndex < 0 ? "" : "-") + std::to_string(g.childCount);
    }
    WriteObject(text + "\r\n", o, true);
    g.childrenDone = false;
    --g.next;
  }
  WriteObject("/First " + ObjectRef(rootFirst) + "/Last " + ObjectRef(rootLast) + "/Count " +
                  std::to_string(rootCount) + "\r\n",
              fOutlineRoot, true);
}

}  // namespace quill
