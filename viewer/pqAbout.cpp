/*
 * Draws the program's picture with QPainter and builds the about box around it. The description
 * text is composed from the input-kind and output-format tables when the box is constructed, so
 * its extension lists follow those tables. The OK button is the default button and closes the
 * dialog.
 */
#include "viewer/pqAbout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>

#include "documents/pqDocument.h"
#include "documents/pqOutputFormats.h"

QPixmap VistraneIcon(int size) {
  QPixmap pixmap(size, size);
  // A transparent fill, so only the sheet shows against any background.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // A sheet of paper with a folded corner and a "V" on it.
  const qreal s = size;
  // Five corners given as fractions of the size. The top-right corner is cut diagonally from 0.65
  // to 0.85 across, which draws the fold; at size 64 the sheet spans x 9.6 to 54.4.
  QPolygonF sheet;
  sheet << QPointF(s * 0.15, s * 0.05) << QPointF(s * 0.65, s * 0.05) << QPointF(s * 0.85, s * 0.25)
        << QPointF(s * 0.85, s * 0.95) << QPointF(s * 0.15, s * 0.95);
  // The pen width scales with the size, for example 64/24 ≈ 2.7 pixels.
  p.setPen(QPen(QColor(40, 70, 130), s / 24));
  p.setBrush(QColor(235, 242, 255));
  p.drawPolygon(sheet);
  QFont f("Verdana");
  f.setPixelSize(int(s * 0.5));
  f.setBold(true);
  p.setFont(f);
  p.setPen(QColor(30, 90, 200));
  p.drawText(QRectF(s * 0.15, s * 0.25, s * 0.7, s * 0.65), Qt::AlignCenter, "V");
  return pixmap;
}

namespace {

// Read from the input-kind and output-format tables, so the box names exactly what this
// build opens and saves.
std::string AboutDescription() {
  std::string opens;
  // Each extension gets a leading dot and a comma before it, so kinds "a" and "b" give ".a, .b".
  for (const quill::TpqInputKind& k : quill::InputKinds()) opens += (opens.empty() ? "." : ", .") + k.Extension;
  std::string saves;
  for (const quill::TpqOutputFormat& f : quill::OutputFormats()) saves += (saves.empty() ? "" : ", ") + f.FilterText();
  return "Vistrane views reports, RTF documents, web pages, text files and pictures page by page, "
         "prints them with a page range and copies, and saves them in another format.\n\nOpens: " +
         opens + ".\n\nSaves as: " + saves + ".";
}

}  // namespace

TfrmAbout::TfrmAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName("frmAbout");
  setWindowTitle("About Tarvelle Vistrane");

  auto* picture = new QLabel(this);
  picture->setPixmap(VistraneIcon(64));
  auto* name = new QLabel("<b>Vistrane</b>", this);
  name->setObjectName("lblName");
  auto* version = new QLabel("Version 1.0", this);
  version->setObjectName("lblVersion");
  auto* description = new QPlainTextEdit(this);
  description->setReadOnly(true);
  description->setPlainText(QString::fromStdString(AboutDescription()));
  // Caps the description's height; the read-only text box scrolls beyond that.
  description->setMaximumHeight(120);

  btnOk = new QPushButton("OK", this);
  btnOk->setObjectName("btnOk");
  btnOk->setDefault(true);
  connect(btnOk, &QPushButton::clicked, this, &QDialog::close);

  auto* head = new QVBoxLayout;
  head->addWidget(name);
  head->addWidget(version);
  auto* top = new QHBoxLayout;
  top->addWidget(picture);
  top->addLayout(head, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(description);
  layout->addWidget(btnOk, 0, Qt::AlignRight);
}
