/*
 * Builds the text engine's Formatting tab on top of the shared document dialog. Most fields are
 * bound by property name through AddField. The separator and the default font are moved by hand in
 * LoadFromEngine and StoreToEngine, each after the base class's own pass.
 */
#include "dialogs/pqTXTEngDlg.h"

#include "images/pqTXTEng.h"

namespace quill {

TpqTextEngineDlg::TpqTextEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent) : TpqDocumentDlg(engine, parent) {
  setWindowTitle(tr("Text Engine Setup"));
  setObjectName("TpqTextEngineDlg");
  auto* tab = new QWidget;
  auto* f = new QFormLayout(tab);
  AddField(f, tr("&Use Separator"), "UseSeparator", "chkUseSeparator")
      ->setToolTip(tr("Write the text as delimited columns instead of placing it by position"));
  edSeparator = new QLineEdit(tab);
  edSeparator->setObjectName("edSeparator");
  // One character at most, because only a single separator byte reaches the engine.
  edSeparator->setMaxLength(1);
  edSeparator->setToolTip(tr("The first character is the column delimiter; empty keeps the current one"));
  f->addRow(tr("&Separator:"), edSeparator);
  pnlDefaultFont = new TpqFontPanel(tr("&Font..."), tab);
  pnlDefaultFont->setObjectName("pnlDefaultFont");
  f->addRow(tr("Default Document Font:"), pnlDefaultFont);
  AddField(f, tr("&Column Spacing:"), "ColumnSpacing", "edColumnSpacing");
  AddField(f, tr("&Line Spacing:"), "LineSpacing", "cbLineSpacing");
  AddField(f, tr("Insert Page &Breaks"), "InsertPageBreaks", "chkInsertPageBreaks");
  AddField(f, tr("Page &End Lines"), "PageEndLines", "chkPageEndLines");
  AddField(f, tr("Single &File"), "SingleFile", "chkSingleFile");
  pcDocument->addTab(tab, tr("&Formatting"));
}

void TpqTextEngineDlg::LoadFromEngine() {
  TpqDocumentDlg::LoadFromEngine();
  // The cast takes the engine given to the constructor to be a TpqTextEngine; its separator byte
  // is shown as one Latin-1 character.
  edSeparator->setText(QString(QChar::fromLatin1(static_cast<TpqTextEngine&>(*Engine).Separator())));
  pnlDefaultFont->LoadFont(Engine->DefaultFont());
}

bool TpqTextEngineDlg::StoreToEngine() {
  // When the base class refuses, nothing on this tab is stored.
  if (!TpqDocumentDlg::StoreToEngine()) return false;
  QByteArray sep = edSeparator->text().toLatin1();
  // An empty edit leaves the engine's separator as it was.
  if (!sep.isEmpty()) static_cast<TpqTextEngine&>(*Engine).SetSeparator(sep[0]);
  pnlDefaultFont->StoreFont(Engine->DefaultFont());
  return true;
}

}  // namespace quill
