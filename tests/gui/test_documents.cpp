// The document windows through the real main window, the real input-kind table and the real
// engines: open, page, zoom, save as, and what a file that cannot be read leaves behind.
#include <QCheckBox>
#include <QFocusEvent>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "documents/pqOutputFormats.h"
#include "platform/Hooks.h"
#include "viewer/Main.h"
#include "viewer/pqDocView.h"
#include "viewer/pqGraphicMergeDialog.h"
#include "viewer/pqGraphics.h"
#include "viewer/pqHelp.h"
#include "viewer/pqPrintDialog.h"
#include "viewer/pqWelCome.h"

namespace fs = std::filesystem;

namespace {

// Sample files and the shared image corpus are found relative to the source directory set at build
// time.
const fs::path kSamples = fs::path(VISTRANE_SOURCE_DIR) / "samples";
const fs::path kImages = fs::path(VISTRANE_SOURCE_DIR) / ".." / "shared" / "corpus" / "images";

// Returns the 1-based position of the output format with that extension, as SaveActiveAs expects,
// or 0 when no format has it.
int FilterIndexOf(const std::string& ext) {
  const auto& formats = quill::OutputFormats();
  for (size_t i = 0; i < formats.size(); ++i)
    if (formats[i].Extension == ext) return int(i) + 1;
  return 0;
}

// Share of pixels that are not white: a drawn page has some, an empty one none.
double InkShare(const QImage& img) {
  // A null image counts as empty. A pixel counts as ink when its grey value is below 200, so
  // anti-aliased edges near white are ignored.
  if (img.isNull()) return 0;
  qint64 ink = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qGray(img.pixel(x, y)) < 200) ++ink;
  return double(ink) / (qint64(img.width()) * img.height());
}

// Writes the extracted text to standard output ("-") and waits up to 60 s. If the tool cannot run,
// the output is empty and the caller's contains check fails.
QString PdfText(const QString& pdf) {
  QProcess p;
  p.start("pdftotext", {pdf, "-"});
  p.waitForFinished(60000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

class TestDocumentWindows : public QObject {
  Q_OBJECT

private:
  // Holds the redirected settings and every output file, and is removed with the test object.
  QTemporaryDir fDir;
  // Texts passed to the message dialog hook, cleared before each test.
  std::vector<std::string> fMessages;

  // Yields null when the opened window is not a document view, for example a picture window.
  TfrmDocumentView* Open(TfrmVistraneMain& main, const fs::path& file) {
    return qobject_cast<TfrmDocumentView*>(main.OpenFile(file.string()));
  }

private slots:
  void initTestCase() {
    QVERIFY(fDir.isValid());
    // Settings and standard paths are redirected into the temporary directory, so the user's own
    // settings are neither read nor changed.
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, fDir.path());
    WriteShowWelcome(0);
    SetHelpDirectory(QString(VISTRANE_SOURCE_DIR) + "/help");
    // Every message box is recorded and answered with mrOk instead of blocking the test.
    vcl::SetMessageDlgHook([this](const std::string& text, vcl::TMsgDlgType, unsigned) {
      fMessages.push_back(text);
      return vcl::mrOk;
    });
  }
  void init() { fMessages.clear(); }
  void cleanupTestCase() { vcl::ResetHooks(); }

  void metafileOpensZoomsAndSavesThroughTheRealFactory() {
    TfrmVistraneMain main;
    main.resize(1000, 700);
    TfrmDocumentView* v = Open(main, kSamples / "invoice.emf");
    QVERIFY(v);
    QCOMPARE(int(v->Kind()), int(quill::TpqViewerKind::vkGraphic));
    QCOMPARE(v->PageCount(), 1);
    QCOMPARE(v->CurrentPage(), 1);
    const QImage at100 = v->PageImage();
    QVERIFY(InkShare(at100) > 0.002);
    v->SetZoom("200%");
    QCOMPARE(v->PageImage().width(), at100.width() * 2);
    // A zoom text missing from the list still applies: the width is rounded with lround, so 33% of
    // 1000 px gives 330.
    v->SetZoom("33%");  // not in the list: shown at that percentage all the same
    QCOMPARE(v->PageImage().width(), int(std::lround(at100.width() * 0.33)));

    const int pdf = FilterIndexOf("pdf");
    QVERIFY(pdf > 0);
    const QString out = fDir.filePath("invoice.pdf");
    main.SaveActiveAs(pdf, out.toStdString());
    // The first message, if any, is printed as the failure reason.
    QVERIFY2(fMessages.empty(), fMessages.empty() ? "" : fMessages.front().c_str());
    QVERIFY(QFile::exists(out));
    QVERIFY(PdfText(out).contains("Invoice 2024-117"));
    // The export must leave no hidden .vistrane-export-* entries behind in the target directory.
    QVERIFY(QDir(fDir.path()).entryList({".vistrane-export-*"}, QDir::Hidden | QDir::AllEntries).isEmpty());
  }

  void documentsOpenPageAndSave() {
    TfrmVistraneMain main;
    main.resize(1000, 700);
    struct Case {
      const char* file;
      quill::TpqViewerKind kind;
      const char* word;
    };
    // A plain text file opens in the HTML viewer kind. Each row names a word that must survive
    // into the PDF text.
    const Case cases[] = {
        {"letter.rtf", quill::TpqViewerKind::vkRich, "Portmere"},
        {"page.html", quill::TpqViewerKind::vkHtml, "Quarterly"},
        {"notes.txt", quill::TpqViewerKind::vkHtml, "Carrier"},
    };
    for (const Case& c : cases) {
      TfrmDocumentView* v = Open(main, kSamples / c.file);
      QVERIFY2(v, c.file);
      QCOMPARE(int(v->Kind()), int(c.kind));
      QVERIFY(v->PageCount() >= 1);
      QVERIFY2(InkShare(v->PageImage()) > 0.001, c.file);
      const int width = v->PageImage().width();
      v->SetZoom("50%");
      // Halving may round either way, so one pixel of difference is allowed.
      QVERIFY(std::abs(v->PageImage().width() - width / 2) <= 1);
      const QString out = fDir.filePath(QString(c.file) + ".pdf");
      main.SaveActiveAs(FilterIndexOf("pdf"), out.toStdString());
      QVERIFY2(PdfText(out).contains(c.word), c.file);
    }
    QVERIFY(fMessages.empty());
  }

  void picturesOpenAndPageThroughEveryFrame() {
    // The corpus lives outside the project; the test is skipped rather than failed when it is
    // absent.
    if (!fs::exists(kImages)) QSKIP("no shared corpus beside the project");
    TfrmVistraneMain main;
    for (const char* name :
         {"wizard-rgb.png", "rose-24bit.bmp", "wizard-baseline.jpeg", "logo-gray.jpg", "logo-transparent.gif"}) {
      TfrmDocumentView* v = Open(main, kImages / name);
      QVERIFY2(v, name);
      QCOMPARE(v->PageCount(), 1);
      QVERIFY2(InkShare(v->PageImage()) > 0.001, name);
    }
    TfrmDocumentView* tiff = Open(main, kImages / "three-pages.tiff");
    QVERIFY(tiff);
    QCOMPARE(tiff->PageCount(), 3);
    tiff->NextPage();
    QCOMPARE(tiff->CurrentPage(), 2);
    tiff->LastPage();
    QCOMPARE(tiff->CurrentPage(), 3);
    // Next on the last frame stays on 3.
    tiff->NextPage();
    QCOMPARE(tiff->CurrentPage(), 3);
    tiff->GoToPage(1);  // Go To moves the image window too
    QCOMPARE(tiff->CurrentPage(), 1);
    tiff->LastPage();
    tiff->FirstPage();
    QCOMPARE(tiff->CurrentPage(), 1);
  }

  void imageListIsEditedPlacedAndExported() {
    if (!fs::exists(kImages)) QSKIP("no shared corpus beside the project");
    TfrmVistraneMain main;
    auto* g = qobject_cast<TfrmGraphic*>(main.OpenFile((kImages / "wizard-rgb.png").string()));
    QVERIFY(g);
    // A new image starts centred. Stretching it must more than double the ink share, since it then
    // fills the sheet.
    QVERIFY(g->chbCenter->isChecked() && !g->chbStretch->isChecked());  // a new image is centred
    const double centred = InkShare(g->PageImage());
    g->chbStretch->click();
    QVERIFY(InkShare(g->PageImage()) > centred * 2);  // now it covers the sheet
    QVERIFY(g->Pictures()->Images()[0].Stretch);

    TfrmGraphicMerge dialog;
    std::vector<TfrmGraphicMerge::Line> lines;
    for (const auto& s : g->Pictures()->Images()) lines.push_back({s.FileName, s});
    dialog.SetLines(lines);
    dialog.SetPictureChooser([] {
      return std::vector<std::string>{(kImages / "rose-24bit.bmp").string(), (kImages / "three-pages.tiff").string()};
    });
    // The chooser stands in for the file dialog, and its two files are appended after the PNG
    // line.
    dialog.sbAddGraphicClick();
    QCOMPARE(dialog.lbGraphicFilelist->count(), 3);
    dialog.lbGraphicFilelist->setCurrentRow(0);
    dialog.sbDownArrowClick();  // the PNG moves below the BMP, with its settings
    QCOMPARE(dialog.Lines()[1].FileName, (kImages / "wizard-rgb.png").string());
    // The edited list gives 5 pages: the BMP, the PNG, then three TIFF frames. Page 1 is now the
    // BMP without stretch, and page 2 is the PNG, which kept its stretch setting.
    g->EditImageList(&dialog, true);
    QCOMPARE(g->PageCount(), 5);  // the TIFF gives three pages
    QCOMPARE(g->CurrentPage(), 1);
    QVERIFY(!g->chbStretch->isChecked());
    g->NextPage();
    QVERIFY(g->chbStretch->isChecked());

    const QString out = fDir.filePath("pictures.pdf");
    main.SaveActiveAs(FilterIndexOf("pdf"), out.toStdString());
    QProcess info;
    info.start("pdfinfo", {out});
    info.waitForFinished(60000);
    // pdfinfo must report 5 pages, one per image page.
    QVERIFY(QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression("Pages:\\s+5")));

    TfrmGraphicMerge empty;
    // The window is deleted later, so deferred deletes are processed before the children are
    // counted.
    g->EditImageList(&empty, true);  // every image removed: the window closes
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCOMPARE(main.ChildCount(), 0);
  }

  void desktopKeysAndDropsReachTheActiveDocument() {
    if (!fs::exists(kImages)) QSKIP("no shared corpus beside the project");
    TfrmVistraneMain main;
    main.resize(1000, 700);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    main.activateWindow();
    // A file dropped from a file manager opens.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString((kImages / "three-pages.tiff").string()))});
    // The drop is delivered straight to the window's event handler, as the platform's drag manager
    // would deliver it after a drag.
    QDropEvent drop(QPointF(200, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Delivered straight to the window, as the platform's drag manager would after a drag.
    static_cast<QObject&>(main).event(&drop);
    QVERIFY2(fMessages.empty(), fMessages.empty() ? "" : fMessages.front().c_str());
    QCOMPARE(main.ChildCount(), 1);
    TfrmViewerBase* v = main.ActiveViewer();
    QVERIFY(v);
    main.RefreshControls();
    // PgDn scrolls a screenful at a time, on to the next page's top.
    for (int i = 0; i < 20 && v->CurrentPage() == 1; ++i) QTest::keyClick(&main, Qt::Key_PageDown);
    QCOMPARE(v->CurrentPage(), 2);
    QTest::keyClick(&main, Qt::Key_End);
    QCOMPARE(v->CurrentPage(), 3);
    main.RefreshControls();
    QTest::keyClick(&main, Qt::Key_Home);
    QCOMPARE(v->CurrentPage(), 1);
    // From 100%, Ctrl+Minus steps to 75%, and Ctrl+0 returns to 100%.
    QTest::keyClick(&main, Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(QString::fromStdString(v->Zoom()), QString("75%"));
    QTest::keyClick(&main, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(QString::fromStdString(v->Zoom()), QString("100%"));
    // Ctrl+W closes the document: the document window's own close key must not clash.
    QTest::keyClick(&main, Qt::Key_W, Qt::ControlModifier);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCOMPARE(main.ChildCount(), 0);
    QVERIFY(fMessages.empty());
  }

  void mainWindowHabits() {
    TfrmVistraneMain main;
    main.resize(1000, 700);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    Open(main, kSamples / "invoice.emf");
    Open(main, kSamples / "invoice.emf");
    // Cascaded windows keep a size that shows a page.
    main.actCascade->trigger();
    for (QMdiSubWindow* sub : main.mdiArea->subWindowList()) QVERIFY(sub->height() > 300);
    // A control's long hint stays on the status bar while the refresh runs.
    QStatusTipEvent tip("Saves the active file with a new name");
    QCoreApplication::sendEvent(&main, &tip);
    main.RefreshControls();
    QCOMPARE(main.stbMain->currentMessage(), QString("Saves the active file with a new name"));
    // An empty tip hands the status bar back to the page status text.
    QStatusTipEvent none{QString()};
    QCoreApplication::sendEvent(&main, &none);
    main.RefreshControls();
    QVERIFY(main.stbMain->currentMessage().contains("Page 1 of"));
    // One Enter with a page text that is no number: one error, not one more when the focus moves.
    main.edPageNumber->setFocus();
    main.edPageNumber->setText("abc");
    QTest::keyClick(main.edPageNumber, Qt::Key_Return);
    QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
    // The focus-out after Enter must not report the bad page text again: exactly one message is
    // expected.
    QCoreApplication::sendEvent(main.edPageNumber, &out);
    QCOMPARE(int(fMessages.size()), 1);
    // F1 shows help; closing the main window takes the help window with it.
    QTest::keyClick(&main, Qt::Key_F1);
    QVERIFY(HelpWindow());
    main.close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QVERIFY(!HelpWindow());
  }

  void printToFileWithoutAPrinter() {
    // Runs only where no printer is installed, so printing to a device must fail with a message.
    if (!QPrinterInfo::availablePrinters().isEmpty()) QSKIP("this machine has printers installed");
    TfrmVistraneMain main;
    TfrmViewerBase* v = Open(main, kSamples / "invoice.emf");
    QVERIFY(v);
    TfrmPrintDialog* dialog = main.PrintDialog();
    dialog->SetViewer(v);
    dialog->cbPrintToFile->setChecked(false);
    dialog->OkClicked();
    QCOMPARE(fMessages.back(), std::string("No Printers Installed"));
    const QString out = fDir.filePath("printed");
    // The chooser returns a name without extension, and the printout lands in that name with .pdf
    // added.
    dialog->SetPrintFileChooser([&] { return out; });
    dialog->cbPrintToFile->setChecked(true);
    dialog->rbAllPages->click();
    dialog->OkClicked();
    QVERIFY(QFile::exists(out + ".pdf"));
    QProcess info;
    info.start("pdfinfo", {out + ".pdf"});
    info.waitForFinished(60000);
    QVERIFY(QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression("Pages:\\s+1\\b")));
    // After printing to a file, the shared printer's output file name must be cleared again.
    QVERIFY(Printer().outputFileName().isEmpty());  // the printer is itself again
  }

  void unreadableFileLeavesNoWindow() {
    TfrmVistraneMain main;
    const QString bad = fDir.filePath("broken.png");
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // A file with an image name and a short header followed by text that is no image data.
    f.write("\x89PNG\r\n\x1a\n not really");
    f.close();
    bool raised = false;
    try {
      main.OpenFile(bad.toStdString());
    } catch (const std::exception& e) {
      // The open must throw, and its text must name the file.
      raised = std::string(e.what()).find("broken.png") != std::string::npos;
    }
    QVERIFY(raised);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCOMPARE(main.ChildCount(), 0);
    // An unknown extension is reported through the message hook, not thrown. The message starts
    // with the bare file name.
    main.OpenFile(fDir.filePath("notes.tiff2").toStdString());  // not an input kind
    QVERIFY(fMessages.back().find("notes.tiff2 cannot be opened") == 0);
  }
};

// Creates the application object the widgets need and runs each private slot as a test.
QTEST_MAIN(TestDocumentWindows)
#include "test_documents.moc"
