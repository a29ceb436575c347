/*
 * Builds the HTML and XHTML setup dialogs on the plain-sheet dialog. The constructor adds an
 * auto-scroll check to Preferences, then three tabs: file location and optimization, navigator
 * options, and contents page. Most controls are bound to settings by name. The text/graphic link
 * radio buttons and the four font panels are not, so LoadFromEngine fills them after the parent
 * has loaded, and StoreToEngine writes them before the parent stores. Enable rules tie the CSS and
 * script edits to their checks, and "Single File" turns page-end lines on and the navigator check
 * off.
 */
#include "dialogs/pqHTMLEngDlg.h"

#include <QFileDialog>
#include <QHBoxLayout>

#include "markup/pqExHTMLEng.h"

namespace quill {

namespace {

// An edit with a browse button that runs a save dialog with filter.
QLineEdit* fileRow(QFormLayout* form, QWidget* parent, const QString& caption, const char* name,
                   const QString& filter) {
  // The row holds the edit and the browse button side by side; zero margins line it up with the
  // form's other rows.
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  auto* edit = new QLineEdit(row);
  edit->setObjectName(name);
  auto* browse = new QPushButton(QObject::tr("..."), row);
  browse->setToolTip(QObject::tr("Browse"));
  browse->setFixedWidth(32);
  h->addWidget(edit);
  h->addWidget(browse);
  // The edit is the connection's context, so the connection ends with the edit. The save dialog
  // opens at the edit's current text. A cancelled dialog returns an empty path, which leaves the
  // edit unchanged.
  QObject::connect(browse, &QPushButton::clicked, edit, [edit, filter] {
    QString path = QFileDialog::getSaveFileName(edit, {}, edit->text(), filter);
    if (!path.isEmpty()) edit->setText(path);
  });
  auto* label = new QLabel(caption, parent);
  label->setBuddy(edit);
  form->addRow(label, row);
  return edit;
}

}  // namespace

TpqHTMLEngineDlg::TpqHTMLEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent)
    : TpqPlainSheetDlg(engine, parent) {
  setWindowTitle(tr("HTML Engine Setup"));
  setObjectName("TpqHTMLEngineDlg");
  chkAutoScroll = MakeCheck(tabPreferences(), tr("A&uto Scroll Document"), "chkAutoScroll",
                            tr("The page scrolls slowly by itself once loaded"));
  // The cast relies on the Preferences tab having a QVBoxLayout; index 4 places the check fifth in
  // it.
  static_cast<QVBoxLayout*>(tabPreferences()->layout())->insertWidget(4, chkAutoScroll);
  Bind(chkAutoScroll, "Preferences.AutoScroll");

  auto* files = new QWidget;
  auto* fv = new QVBoxLayout(files);
  chkPageEndLines =
      MakeCheck(files, tr("Page &End Lines"), "chkPageEndLines", tr("A rule between the pages of a single file"));
  chkSingleFile =
      MakeCheck(files, tr("&Single File"), "chkSingleFile", tr("Every page in one file instead of a file a page"));
  // Kept only as a local, because nothing beyond its binding refers to it later.
  auto* ie = MakeCheck(files, tr("Optimize for Internet E&xplorer"), "chkOptimizeForIE",
                       tr("Place text with style rules, which the style sheet file can hold"));
  Bind(chkPageEndLines, "Preferences.PageEndLines");
  Bind(ie, "Preferences.OptimizeForIE");
  Bind(chkSingleFile, "Preferences.SingleFile");
  fv->addWidget(chkPageEndLines);
  fv->addWidget(ie);
  fv->addWidget(chkSingleFile);
  auto* loc = new QWidget(files);
  auto* lf = new QFormLayout(loc);
  chkCSS = MakeCheck(loc, tr("Output Styles to &CSS File"), "chkCSS");
  Bind(chkCSS, "OutputStylesToCSSFile");
  lf->addRow(chkCSS);
  edCSSFileName = fileRow(lf, loc, tr("CSS File Name:"), "edCSSFileName", tr("Cascaded Style Sheets (*.css)"));
  edCSSFileName->setToolTip(tr("Empty: the document's name with _CSS.css"));
  Bind(edCSSFileName, "CSSFileName");
  chkJS = MakeCheck(loc, tr("Output Scripts to &Java Script File"), "chkJS");
  Bind(chkJS, "OutputScriptsToJSFile");
  lf->addRow(chkJS);
  edJSFileName = fileRow(lf, loc, tr("Script File Name:"), "edJSFileName", tr("Java Script File Name (*.js)"));
  edJSFileName->setToolTip(tr("Empty: the document's name with _JS.js"));
  Bind(edJSFileName, "JSFileName");
  pnlDefaultFont = new TpqFontPanel(tr("&Font..."), loc);
  pnlDefaultFont->setObjectName("pnlDefaultFont");
  pnlDefaultFont->setToolTip(tr("The font of text that names none"));
  lf->addRow(tr("Default Document Font:"), pnlDefaultFont);
  fv->addWidget(loc);
  fv->addStretch();
  pcDocument->addTab(files, tr("&File Location && Optimization"));
  // toggled fires only on a change, so LoadFromEngine sets both edits from the loaded checks.
  connect(chkCSS, &QCheckBox::toggled, edCSSFileName, &QWidget::setEnabled);
  connect(chkJS, &QCheckBox::toggled, edJSFileName, &QWidget::setEnabled);

  auto* nav = new QWidget;
  auto* nf = new QFormLayout(nav);
  chkShowNavigator =
      MakeCheck(nav, tr("Show &Navigator"), "chkShowNavigator", tr("Links to the other pages on each page"));
  Bind(chkShowNavigator, "Navigator.Enabled");
  nf->addRow(chkShowNavigator);
  AddField(nf, tr("Link &Background Color:"), "Navigator.LinkBackColor", "shpLinkBackColor");
  AddField(nf, tr("Link &Hover Color:"), "Navigator.LinkHoverForeColor", "shpLinkHoverForeColor");
  AddField(nf, tr("Link Hover B&ackground:"), "Navigator.LinkHoverBackColor", "shpLinkHoverBackColor");
  // Both buttons share the nav parent, so Qt makes them mutually exclusive; they are not bound and
  // are set from the engine's UseTextLinks in LoadFromEngine.
  rbtnTextLinks = new QRadioButton(tr("Use &Text Links"), nav);
  rbtnTextLinks->setObjectName("rbtnTextLinks");
  rbtnGraphicLinks = new QRadioButton(tr("Use &Graphic Links"), nav);
  rbtnGraphicLinks->setObjectName("rbtnGraphicLinks");
  nf->addRow(rbtnTextLinks, rbtnGraphicLinks);
  AddField(nf, tr("First:"), "Navigator.LinkTextFirst", "edLinkTextFirst");
  AddField(nf, tr("Previous:"), "Navigator.LinkTextPrev", "edLinkTextPrev");
  AddField(nf, tr("Next:"), "Navigator.LinkTextNext", "edLinkTextNext");
  AddField(nf, tr("Last:"), "Navigator.LinkTextLast", "edLinkTextLast");
  pnlLinkFont = new TpqFontPanel(tr("Set F&ont"), nav);
  pnlLinkFont->setObjectName("pnlLinkFont");
  nf->addRow(tr("Link Font:"), pnlLinkFont);
  AddField(nf, tr("First Image:"), "Navigator.LinkImageFirst", "edLinkImageFirst");
  AddField(nf, tr("Previous Image:"), "Navigator.LinkImagePrev", "edLinkImagePrev");
  AddField(nf, tr("Next Image:"), "Navigator.LinkImageNext", "edLinkImageNext");
  AddField(nf, tr("Last Image:"), "Navigator.LinkImageLast", "edLinkImageLast");
  AddField(nf, tr("Navigator T&ype:"), "Navigator.NavigatorType", "cbNavigatorType");
  AddField(nf, tr("Navigator O&rientation:"), "Navigator.NavigatorOrientation", "cbNavigatorOrientation");
  AddField(nf, tr("Navigator &Position:"), "Navigator.NavigatorPosition", "cbNavigatorPosition");
  pcDocument->addTab(nav, tr("Navigator Op&tions"));

  auto* toc = new QWidget;
  auto* tocf = new QFormLayout(toc);
  AddField(tocf, tr("TO&C Title:"), "TOCPageSettings.Title", "edTOCTitle");
  AddField(tocf, tr("A&lignment:"), "TOCPageSettings.TitleAlignment", "cbTOCAlignment");
  // Filled and stored only when the engine is a TpqExHTMLEngine; otherwise these panels keep
  // whatever they hold.
  pnlTOCItemFont = new TpqFontPanel(tr("&Item Font..."), toc);
  pnlTOCTitleFont = new TpqFontPanel(tr("Title Fo&nt..."), toc);
  tocf->addRow(tr("Item Font:"), pnlTOCItemFont);
  tocf->addRow(tr("Title Font:"), pnlTOCTitleFont);
  pcDocument->addTab(toc, tr("Contents &Page"));
  connect(chkSingleFile, &QCheckBox::toggled, this, [this] { applySingleFileRule(); });
}

// Single file checked enables page-end lines and disables the navigator check; unchecked does the
// reverse. It does not touch the navigator's other fields.
void TpqHTMLEngineDlg::applySingleFileRule() {
  chkPageEndLines->setEnabled(chkSingleFile->isChecked());
  chkShowNavigator->setEnabled(!chkSingleFile->isChecked());
}

void TpqHTMLEngineDlg::LoadFromEngine() {
  TpqPlainSheetDlg::LoadFromEngine();
  // The static cast assumes every engine given to this dialog is a TpqCustomHTMLEngine.
  auto& html = static_cast<TpqCustomHTMLEngine&>(*Engine);
  (html.Navigator().UseTextLinks ? rbtnTextLinks : rbtnGraphicLinks)->setChecked(true);
  pnlDefaultFont->LoadFont(Engine->DefaultFont());
  pnlLinkFont->LoadFont(html.Navigator().LinkFont);
  // Only the extended engine has a contents page, so the TOC fonts are loaded just for it.
  if (auto* ex = dynamic_cast<TpqExHTMLEngine*>(Engine)) {
    pnlTOCItemFont->LoadFont(ex->TOCPageSettings().ItemFont());
    pnlTOCTitleFont->LoadFont(ex->TOCPageSettings().TitleFont());
  }
  // Matches the edits and the single-file rule to the loaded checks, because loading them may not
  // emit toggled.
  edCSSFileName->setEnabled(chkCSS->isChecked());
  edJSFileName->setEnabled(chkJS->isChecked());
  applySingleFileRule();
}

// Writes the unbound controls first and then lets the parent store the bindings. If a binding is
// refused, these writes have already happened, and Apply puts the engine back as it was.
bool TpqHTMLEngineDlg::StoreToEngine() {
  auto& html = static_cast<TpqCustomHTMLEngine&>(*Engine);
  // With neither button checked, false is written, which means graphic links.
  html.Navigator().UseTextLinks = rbtnTextLinks->isChecked();
  pnlDefaultFont->StoreFont(Engine->DefaultFont());
  pnlLinkFont->StoreFont(html.Navigator().LinkFont);
  if (auto* ex = dynamic_cast<TpqExHTMLEngine*>(Engine)) {
    pnlTOCItemFont->StoreFont(ex->TOCPageSettings().ItemFont());
    pnlTOCTitleFont->StoreFont(ex->TOCPageSettings().TitleFont());
  }
  return TpqPlainSheetDlg::StoreToEngine();
}

// Uses the HTML dialog unchanged, with only its own title and object name.
TpqXHTMLEngineDlg::TpqXHTMLEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent)
    : TpqHTMLEngineDlg(engine, parent) {
  setWindowTitle(tr("XHTML Engine Setup"));
  setObjectName("TpqXHTMLEngineDlg");
}

}  // namespace quill
