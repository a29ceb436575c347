/*
 * Builds the welcome dialog: a panel in tooltip colours with a title, a description and help
 * links, above a "show at startup" box and an OK button. The box's setting is the "ShowWelcome"
 * value in the user's settings, read through ReadShowWelcome and written through WriteShowWelcome.
 * The choice is written whenever the user clicks the box, and again when the dialog closes by
 * either path, closeEvent or done, so whichever way the dialog ends, the stored value matches the
 * box. The constructor shows the dialog, and the delete-on-close attribute frees it afterwards.
 */
#include "viewer/pqWelCome.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include "viewer/pqAbout.h"
#include "viewer/pqHelp.h"

namespace {

// Each call makes a fresh settings object with the same organisation and application names, so
// every reader and writer sees one store.
QSettings UserSettings() { return QSettings("Tarvelle", "Vistrane"); }

struct WelcomeLink {
  const char* name;
  const char* caption;
  const char* topic;
};

// Each entry gives the label's object name, its visible caption and the help topic its link opens.
const WelcomeLink kLinks[] = {
    {"lblViewDocsLink", "View Documents and Images", "Viewingdocumentsandimages"},
    {"lblPrintDocsLink", "Print Documents and Images", "Printingdocumentsandimages"},
    {"lblSaveDocsLink", "Save Documents and Images", "Savingdocumentsandimagesto"},
    {"lblFormatsViewPrintLink", "Formats Vistrane can view and print", "FormatsVistranecanviewandp"},
    {"lblFormatsSaveLink", "Formats Vistrane can Save to", "FormatsVistranecansaveto"},
    {"lblUserIntLink", "Learn More About Vistrane user interface", "GettingStarted"},
};

QLabel* MakeLink(const WelcomeLink& link, QWidget* parent) {
  // The topic goes in the link's href, and the caption is the text shown.
  auto* label = new QLabel(
      QString("<a href=\"%1\" style=\"color:#0000ff; font-weight:bold;\">%2</a>").arg(link.topic, link.caption),
      parent);
  label->setObjectName(link.name);
  label->setCursor(Qt::PointingHandCursor);
  // With the keyboard flag, a link can also be reached with Tab and opened from the keyboard.
  label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  // The lambda has no receiver object, so the connection lasts as long as the label does.
  QObject::connect(label, &QLabel::linkActivated, [](const QString& topic) { OpenHelpTopic(topic.toStdString()); });
  return label;
}

}  // namespace

// A missing key gives nullopt, and so does a stored value that cannot be read as a whole number,
// such as "yes"; a stored "0" gives 0.
std::optional<int> ReadShowWelcome() {
  const QVariant value = UserSettings().value("ShowWelcome");
  if (!value.isValid()) return std::nullopt;
  bool ok = false;
  const int n = value.toInt(&ok);
  if (!ok) return std::nullopt;
  return n;
}

void WriteShowWelcome(int value) {
  QSettings settings = UserSettings();
  settings.setValue("ShowWelcome", value);
  // Writes to storage at once rather than leaving it until the settings object is destroyed.
  settings.sync();
}

TfrmWelcome::TfrmWelcome(QWidget* owner) : QDialog(owner) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("frmWelcome");
  setWindowTitle("Getting Started with Vistrane");

  auto* info = new QWidget(this);
  info->setAutoFillBackground(true);
  QPalette pal = info->palette();
  // The panel takes the dialog palette's tooltip colours for its background and text.
  pal.setColor(QPalette::Window, palette().color(QPalette::ToolTipBase));
  pal.setColor(QPalette::WindowText, palette().color(QPalette::ToolTipText));
  info->setPalette(pal);

  auto* title = new QLabel("Welcome to Vistrane", info);
  title->setFont(QFont("Tahoma", 16, QFont::Bold));
  auto* icon = new QLabel(info);
  icon->setPixmap(VistraneIcon(48));
  auto* titleRow = new QHBoxLayout;
  titleRow->addWidget(icon);
  titleRow->addWidget(title, 1);

  auto* tagline = new QLabel("View, Print and Export documents.", info);
  auto* about = new QLabel(
      "Vistrane opens finished reports (ACE, ReportBuilder, Rave, QuickReport and FastReport), "
      "RTF documents, web pages, text files and pictures (PNG, BMP, JPEG, GIF, TIFF, WMF and "
      "EMF). It shows them page by page, prints any range of their pages, to a printer or into "
      "a PDF file, and saves them as PDF, RTF, HTML, XHTML, SVG or text, as Excel, DIF, "
      "Quattro Pro, Lotus 1-2-3 or SYLK spreadsheets, or as PNG, TIFF, BMP, JPEG, EMF, WMF or "
      "GIF pictures.",
      info);
  about->setWordWrap(true);
  auto* heading = new QLabel("<b>Using Vistrane:</b>", info);

  auto* infoLayout = new QVBoxLayout(info);
  infoLayout->addLayout(titleRow);
  infoLayout->addWidget(tagline);
  infoLayout->addWidget(about);
  infoLayout->addWidget(heading);
  for (const auto& link : kLinks) infoLayout->addWidget(MakeLink(link, info));

  CheckBox1 = new QCheckBox("Show this screen at startup", this);
  CheckBox1->setObjectName("CheckBox1");
  // First run: nothing stored yet, so the box keeps its ticked default.
  CheckBox1->setChecked(ReadShowWelcome().value_or(1) == 1);
  // clicked fires only on user action, not on setChecked, so the constructor itself writes
  // nothing.
  connect(CheckBox1, &QCheckBox::clicked, this, [this] { StoreChoice(); });

  btnOk = new QPushButton("OK", this);
  btnOk->setObjectName("btnOk");
  btnOk->setDefault(true);
  // close sends a close event, so closeEvent stores the choice.
  connect(btnOk, &QPushButton::clicked, this, &QDialog::close);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(CheckBox1);
  bottom->addStretch(1);
  bottom->addWidget(btnOk);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(info);
  layout->addLayout(bottom);
  show();
}

// A ticked box stores 1 and a clear one 0. When both closeEvent and done run for one exit, the
// second write stores the same value.
void TfrmWelcome::StoreChoice() { WriteShowWelcome(CheckBox1->isChecked() ? 1 : 0); }

void TfrmWelcome::closeEvent(QCloseEvent* event) {
  StoreChoice();
  QDialog::closeEvent(event);
}

void TfrmWelcome::done(int result) {
  StoreChoice();
  QDialog::done(result);
}
