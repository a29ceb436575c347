// The report windows through the real main window, the real input-kind table and the real
// engines: each report sample opens in its window, pages, zooms, prints to a PDF file through
// the print dialog and saves; then the open and save tables' awkward rows.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

#include "documents/pqDocument.h"
#include "documents/pqOutputFormats.h"
#include "engine/pqCstDocEng.h"
#include "platform/Hooks.h"
#include "viewer/Main.h"
#include "viewer/pqAbout.h"
#include "viewer/pqDocView.h"
#include "viewer/pqGraphics.h"
#include "viewer/pqHelp.h"
#include "viewer/pqPrintDialog.h"
#include "viewer/pqWelCome.h"

namespace fs = std::filesystem;
using quill::TpqViewerKind;

namespace {

const fs::path kSamples = fs::path(VISTRANE_SOURCE_DIR) / "samples";
const fs::path kImages = fs::path(VISTRANE_SOURCE_DIR) / ".." / "shared" / "corpus" / "images";

// The filter index (1-based) of the row with this description.
int FilterIndexOf(const std::string& description) {
  const auto& formats = quill::OutputFormats();
  for (size_t i = 0; i < formats.size(); ++i)
    if (formats[i].Description == description) return int(i) + 1;
  return 0;
}

int FilterIndexOfExtension(const std::string& ext) {
  const auto& formats = quill::OutputFormats();
  for (size_t i = 0; i < formats.size(); ++i)
    if (formats[i].Extension == ext) return int(i) + 1;
  return 0;
}

bool IsInputKind(const std::string& ext) {
  for (const quill::TpqInputKind& k : quill::InputKinds())
    if (k.Extension == ext) return true;
  return false;
}

QString Run(const QString& program, const QStringList& args, int* exitCode = nullptr) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(120000);
  if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return QString::fromUtf8(p.readAllStandardOutput());
}

int PdfPages(const QString& pdf) {
  const QRegularExpressionMatch m = QRegularExpression("Pages:\\s+(\\d+)").match(Run("pdfinfo", {pdf}));
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QByteArray FileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The files an engine wrote for the name `path`: the name itself, or one file a page
// (NAME1.ext, NAME2.ext...) for engines set to write a file per page.
QStringList WrittenFiles(const QString& path) {
  const QFileInfo info(path);
  QStringList files;
  for (const QFileInfo& f : info.dir().entryInfoList({info.completeBaseName() + "*." + info.suffix()}, QDir::Files))
    if (f.fileName() == info.fileName() ||
        QRegularExpression("^" + QRegularExpression::escape(info.completeBaseName()) + "\\d+$")
            .match(f.completeBaseName())
            .hasMatch())
      files << f.filePath();
  return files;
}

QByteArray WrittenBytes(const QString& path) {
  QByteArray all;
  for (const QString& f : WrittenFiles(path)) all += FileBytes(f);
  return all;
}

// One report sample: its window, its pages, a word every output of it holds, and a second
// format to save it to (written as text, so the word can be found in the file).
struct ReportCase {
  const char* file;
  TpqViewerKind kind;
  int pages;
  const char* word;
  const char* otherFormat;  // the filter's description
  const char* otherName;
};

const ReportCase kReports[] = {
    {"invoice.ace", TpqViewerKind::vkAce, 3, "Harbour", "Rich Text Format", "invoice.rtf"},
    {"sales.qrp", TpqViewerKind::vkQR, 3, "January", "HyperText Markup Language", "sales-qrp.htm"},
    {"statement.frp", TpqViewerKind::vkFR, 3, "statement", "Text Document", "statement.txt"},
    {"sales.raf", TpqViewerKind::vkRB, 3, "Quarterly", "Text Document", "sales-raf.txt"},
    {"sales.ndr", TpqViewerKind::vkRave, 3, "Northern", "Rich Text Format", "sales-ndr.rtf"},
};

}  // namespace

class TestReportWindows : public QObject {
  Q_OBJECT

private:
  QTemporaryDir fDir;
  std::vector<std::string> fMessages;

  QString Messages() const {
    QString all;
    for (const auto& m : fMessages) all += QString::fromStdString(m) + "\n";
    return all;
  }

  TfrmDocumentView* Open(TfrmVistraneMain& main, const fs::path& file) {
    return qobject_cast<TfrmDocumentView*>(main.OpenFile(file.string()));
  }

  // The main window's page box, as a user types a page and presses Enter.
  static void TypePage(TfrmVistraneMain& main, const QString& text) {
    main.edPageNumber->setFocus();
    main.edPageNumber->setText(text);
    QTest::keyClick(main.edPageNumber, Qt::Key_Return);
  }

  static void ChooseZoom(TfrmVistraneMain& main, const QString& text) {
    main.cbZoom->setCurrentIndex(main.cbZoom->findText(text));
    main.cbZoom1Exit();
  }

  // Prints `range` through the print dialog to a PDF file; returns the file.
  QString PrintToFile(TfrmVistraneMain& main, TfrmViewerBase* v, const QString& name, const QString& range) {
    TfrmPrintDialog* dialog = main.PrintDialog();
    dialog->SetViewer(v);
    const QString out = fDir.filePath(name);
    dialog->SetPrintFileChooser([out] { return out; });
    dialog->cbPrintToFile->setChecked(true);
    dialog->rbPages->click();
    dialog->edPagerange->setText(range);
    QFocusEvent leave(QEvent::FocusOut, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(dialog->edPagerange, &leave);
    dialog->OkClicked();
    return out + ".pdf";
  }

private slots:
  void initTestCase() {
    QVERIFY(fDir.isValid());
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, fDir.path());
    WriteShowWelcome(0);
    SetHelpDirectory(QString(VISTRANE_SOURCE_DIR) + "/help");
    vcl::SetMessageDlgHook([this](const std::string& text, vcl::TMsgDlgType, unsigned) {
      fMessages.push_back(text);
      return vcl::mrOk;
    });
  }
  void init() { fMessages.clear(); }
  void cleanupTestCase() { vcl::ResetHooks(); }

  void eachReportOpensPagesZoomsPrintsAndSaves_data() {
    QTest::addColumn<int>("row");
    for (int i = 0; i < int(std::size(kReports)); ++i) QTest::newRow(kReports[i].file) << i;
  }
  void eachReportOpensPagesZoomsPrintsAndSaves() {
    QFETCH(int, row);
    const ReportCase& c = kReports[row];
    if (!IsInputKind(fs::path(c.file).extension().string().substr(1))) QSKIP("this kind does not open yet");
    TfrmVistraneMain main;
    main.resize(1000, 700);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));

    TfrmDocumentView* v = Open(main, kSamples / c.file);
    QVERIFY2(v, qPrintable(Messages()));
    QCOMPARE(int(v->Kind()), int(c.kind));
    QCOMPARE(v->windowTitle(), QString(c.file));
    QCOMPARE(v->PageCount(), c.pages);
    QCOMPARE(v->CurrentPage(), 1);
    main.RefreshControls();
    QCOMPARE(main.stbMain->currentMessage(), QString("%1  Page 1 of %2").arg(c.file).arg(c.pages));

    // Next, Last, then the page box: every report window follows each of them.
    main.actNextExecute();
    QCOMPARE(v->CurrentPage(), 2);
    main.actLastExecute();
    QCOMPARE(v->CurrentPage(), c.pages);
    main.actNextExecute();  // at the end: stays
    QCOMPARE(v->CurrentPage(), c.pages);
    TypePage(main, "2");
    QCOMPARE(v->CurrentPage(), 2);
    TypePage(main, "99");  // past the end: the last page, and the box says so
    QCOMPARE(v->CurrentPage(), c.pages);
    QCOMPARE(main.edPageNumber->text(), QString::number(c.pages));
    main.GoToFromDialogText("1");
    QCOMPARE(v->CurrentPage(), 1);
    main.RefreshControls();
    QCOMPARE(main.stbMain->currentMessage(), QString("%1  Page 1 of %2").arg(c.file).arg(c.pages));

    // Zoom: 200% is twice the page at 100%; "Full page" shows the whole page in the window.
    ChooseZoom(main, "100%");
    const QImage at100 = v->PageImage();
    QVERIFY(!at100.isNull());
    ChooseZoom(main, "200%");
    QCOMPARE(v->ZoomFactor(), 2.0);
    QVERIFY(qAbs(v->PageImage().width() - 2 * at100.width()) <= 1);
    ChooseZoom(main, "Full page");
    const QImage full = v->PageImage();
    QVERIFY(full.width() <= v->width() && full.height() <= v->height());
    QVERIFY(full.height() > v->height() / 2 || full.width() > v->width() / 2);

    // Print pages 2 to the end to a PDF file through the print dialog.
    const QString range = QString("2-%1").arg(c.pages);
    const QString printed = PrintToFile(main, v, QString("printed-%1").arg(row), range);
    QVERIFY2(fMessages.empty(), qPrintable(Messages()));
    QCOMPARE(PdfPages(printed), c.pages - 1);

    // Save As PDF: the words of the report are in it.
    const QString pdf = fDir.filePath(QString("saved-%1.pdf").arg(row));
    main.SaveActiveAs(FilterIndexOfExtension("pdf"), pdf.toStdString());
    QVERIFY2(fMessages.empty(), qPrintable(Messages()));
    QCOMPARE(PdfPages(pdf), c.pages);
    QVERIFY2(Run("pdftotext", {pdf, "-"}).contains(c.word), c.word);

    // And to a second format.
    const int other = FilterIndexOf(c.otherFormat);
    QVERIFY(other > 0);
    const QString second = fDir.filePath(c.otherName);
    main.SaveActiveAs(other, second.toStdString());
    QVERIFY2(fMessages.empty(), qPrintable(Messages()));
    QVERIFY2(WrittenBytes(second).contains(c.word), qPrintable(second));
  }

  // The margins an engine brings to a report's export: the Rave window keeps the caller's,
  // the others set left and top to 0 (FastReport and ReportBuilder then take each page's
  // own from the report, so the caller's value is gone there too).
  void exportSetsOrKeepsTheCallersMargins_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<bool>("zero");
    QTest::newRow("ace") << "invoice.ace" << false << true;
    QTest::newRow("qrp") << "sales.qrp" << false << true;
    QTest::newRow("frp") << "statement.frp" << false << false;
    QTest::newRow("raf") << "sales.raf" << false << false;
    QTest::newRow("ndr") << "sales.ndr" << true << false;
  }
  void exportSetsOrKeepsTheCallersMargins() {
    QFETCH(QString, file);
    QFETCH(bool, kept);
    QFETCH(bool, zero);
    if (!IsInputKind(QFileInfo(file).suffix().toStdString())) QSKIP("this kind does not open yet");
    TfrmVistraneMain main;
    TfrmDocumentView* v = Open(main, kSamples / file.toStdString());
    QVERIFY(v);
    const auto* row = quill::FindOutputFormat("pdf");
    QVERIFY(row);
    auto engine = row->Create();
    const double callers = 0.8125;
    engine->Page().SetLeftMargin(callers);
    engine->Page().SetTopMargin(callers);
    const QString out = fDir.filePath("margins-" + QFileInfo(file).completeBaseName() + ".pdf");
    v->ExportTo(v->FileName(), out.toStdString(), *engine);
    QVERIFY(QFile::exists(out));
    if (kept) {
      QCOMPARE(engine->Page().LeftMargin(), callers);
      QCOMPARE(engine->Page().TopMargin(), callers);
    } else {
      QVERIFY(engine->Page().LeftMargin() != callers);
      QVERIFY(engine->Page().TopMargin() != callers);
    }
    if (zero) {
      QCOMPARE(engine->Page().LeftMargin(), 0.0);
      QCOMPARE(engine->Page().TopMargin(), 0.0);
    }
  }

  // Two QuickReport windows: Last in the active one goes to its last page and leaves the
  // other where it is; closing the active one hands the status bar to the other.
  void twoWindowsOfOneKindPageApart() {
    if (!IsInputKind("qrp")) QSKIP("this kind does not open yet");
    TfrmVistraneMain main;
    main.resize(1000, 700);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    TfrmDocumentView* first = Open(main, kSamples / "sales.qrp");
    TfrmDocumentView* second = Open(main, kSamples / "sales.qrp");
    QVERIFY(first && second);
    QCOMPARE(main.ActiveViewer(), second);
    main.actLastExecute();
    QCOMPARE(second->CurrentPage(), 3);
    QCOMPARE(first->CurrentPage(), 1);
    main.RefreshControls();
    QCOMPARE(main.stbMain->currentMessage(), QString("sales.qrp  Page 3 of 3"));
    main.actWindiowCloseExecute();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCOMPARE(main.ChildCount(), 1);
    main.RefreshControls();
    QCOMPARE(main.stbMain->currentMessage(), QString("sales.qrp  Page 1 of 3"));
  }

  // Which window a file name opens: the extension is compared in lower case, jpeg and jpg
  // are both pictures, so are tiff and tif, and a name without an extension opens nothing.
  void fileNamesPickTheirWindow_data() {
    QTest::addColumn<QString>("source");  // copied under the tested name; empty: a small text
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");  // -1: "Input not supported"
    const QString ace = QString::fromStdString((kSamples / "invoice.ace").string());
    const QString jpeg = QString::fromStdString((kImages / "wizard-baseline.jpeg").string());
    QTest::newRow("REPORT.ACE") << ace << "REPORT.ACE" << int(TpqViewerKind::vkAce);
    QTest::newRow("Report.Ace") << ace << "Report.Ace" << int(TpqViewerKind::vkAce);
    QTest::newRow("jpeg") << jpeg << "photo.jpeg" << int(TpqViewerKind::vkGraphic);
    QTest::newRow("jpg") << jpeg << "photo.jpg" << int(TpqViewerKind::vkGraphic);
    QTest::newRow("JPG") << jpeg << "PHOTO.JPG" << int(TpqViewerKind::vkGraphic);
    QTest::newRow("tif") << jpeg << "scan.tif" << int(TpqViewerKind::vkGraphic);
    QTest::newRow("no extension") << ace << "REPORT" << -1;
    QTest::newRow("ace.bak") << ace << "report.ace.bak" << -1;
  }
  void fileNamesPickTheirWindow() {
    QFETCH(QString, source);
    QFETCH(QString, name);
    QFETCH(int, kind);
    if (!QFile::exists(source)) QSKIP("no shared corpus beside the project");
    const QString path = fDir.filePath(name);
    QFile::remove(path);
    QVERIFY(QFile::copy(source, path));
    TfrmVistraneMain main;
    TfrmViewerBase* opened = main.OpenFile(path.toStdString());
    if (kind < 0) {
      QVERIFY(!opened);
      QCOMPARE(main.ChildCount(), 0);
      QVERIFY2(Messages().startsWith(name + " cannot be opened: Vistrane opens"), qPrintable(Messages()));
      return;
    }
    auto* v = qobject_cast<TfrmDocumentView*>(opened);
    QVERIFY2(v, qPrintable(Messages()));
    QCOMPARE(int(v->Kind()), kind);
    QCOMPARE(v->windowTitle(), name);
    QVERIFY(v->PageCount() >= 1);
    if (kind == int(TpqViewerKind::vkGraphic)) QVERIFY(qobject_cast<TfrmGraphic*>(opened));
  }

  // The two HTML rows share the pattern *.htm; the row picked decides the engine, not the
  // name typed: the XHTML row writes well-formed XHTML under a .htm name, the HTML row not.
  void xhtmlRowWritesXhtmlUnderItsHtmPattern() {
    const auto& formats = quill::OutputFormats();
    const int html = FilterIndexOf("HyperText Markup Language");
    const int xhtml = FilterIndexOf("Extended HyperText Markup Language");
    if (xhtml == 0) QSKIP("no XHTML engine in this build");
    QVERIFY(html > 0 && html < xhtml);
    QCOMPARE(QString::fromStdString(formats[size_t(xhtml - 1)].FilterText()),
             QString("Extended HyperText Markup Language (*.htm)"));
    QCOMPARE(QString::fromStdString(formats[size_t(html - 1)].FilterText()),
             QString("HyperText Markup Language (*.htm)"));

    TfrmVistraneMain main;
    QVERIFY(Open(main, kSamples / "invoice.ace"));
    const QString asXhtml = fDir.filePath("as-xhtml.htm");
    const QString asHtml = fDir.filePath("as-html.htm");
    main.SaveActiveAs(xhtml, asXhtml.toStdString());
    main.SaveActiveAs(html, asHtml.toStdString());
    QVERIFY2(fMessages.empty(), qPrintable(Messages()));
    const QByteArray x = WrittenBytes(asXhtml);
    const QByteArray h = WrittenBytes(asHtml);
    QVERIFY(x.contains("xmlns=\"http://www.w3.org/1999/xhtml\""));
    QVERIFY(!h.contains("xmlns=\"http://www.w3.org/1999/xhtml\""));
    QVERIFY(x.contains("Harbour") && h.contains("Harbour"));
    const QStringList pages = WrittenFiles(asXhtml);
    QVERIFY(!pages.isEmpty());
    int code = -1;
    Run("xmllint", QStringList{"--noout"} + pages, &code);
    QCOMPARE(code, 0);
  }

  // What the help pages and the about box say the program opens and saves is what the
  // input-kind and output-format tables hold.
  void helpAndAboutNameEveryKindAndFormat() {
    const QString help = QString(VISTRANE_SOURCE_DIR) + "/help/";
    const QString views = QString::fromUtf8(FileBytes(help + "FormatsVistranecanviewandp.html"));
    const QString saves = QString::fromUtf8(FileBytes(help + "FormatsVistranecansaveto.html"));
    TfrmAbout about;
    auto* box = about.findChild<QPlainTextEdit*>();
    QVERIFY(box);
    const QString aboutText = box->toPlainText();
    for (const quill::TpqInputKind& k : quill::InputKinds()) {
      const QString ext = "." + QString::fromStdString(k.Extension);
      QVERIFY2(QRegularExpression(QRegularExpression::escape(ext) + "\\b").match(views).hasMatch(), qPrintable(ext));
      QVERIFY2(aboutText.contains(ext), qPrintable(ext));
    }
    QVERIFY(views.contains("cannot be opened: Vistrane opens"));
    int at = 0;  // the save page lists the formats in the save dialog's order
    for (const quill::TpqOutputFormat& f : quill::OutputFormats()) {
      const QString row = QString("<td>%1").arg(QString::fromStdString(f.Description));
      const int found = saves.indexOf(row, at);
      QVERIFY2(found >= 0, qPrintable(row));
      QVERIFY(saves.indexOf("." + QString::fromStdString(f.Extension), found) > found);
      at = found + 1;
      QVERIFY2(aboutText.contains(QString::fromStdString(f.FilterText())), f.FilterText().c_str());
    }
  }
};

QTEST_MAIN(TestReportWindows)
#include "test_reports.moc"
