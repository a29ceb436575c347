// GUI tests of the habits of a viewer kept open all day, through the real main window and
// the real documents: where am I, keys, saving, opening, remembering.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "documents/pqBaseViewUtils.h"
#include "documents/pqDocument.h"
#include "documents/pqOutputFormats.h"
#include "platform/Hooks.h"
#include "viewer/Main.h"
#include "viewer/PrintStatusForm.h"
#include "viewer/pqDocView.h"
#include "viewer/pqGoToPage.h"
#include "viewer/pqHelp.h"
#include "viewer/pqPrintDialog.h"
#include "viewer/pqThumbnails.h"
#include "viewer/pqWelCome.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSamples = fs::path(VISTRANE_SOURCE_DIR) / "samples";

int FilterIndexOf(const std::string& ext) {
  const auto& formats = quill::OutputFormats();
  for (size_t i = 0; i < formats.size(); ++i)
    if (formats[i].Extension == ext) return int(i) + 1;
  return 0;
}

QByteArray Head(const QString& file, int n) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
}

// A text file of about `pages` pages of numbered lines.
QString WriteText(const QString& path, int pages) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return {};
  for (int i = 1; i <= pages * 64; ++i) f.write(QString("Line %1 of the long notes\n").arg(i).toUtf8());
  return path;
}

QString Run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(60000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

// "612 x 792" from pdfinfo: the first page's size in points.
QString PdfPageSize(const QString& pdf) {
  const QRegularExpressionMatch m =
      QRegularExpression("Page size:\\s+([0-9.]+ x [0-9.]+)").match(Run("pdfinfo", {pdf}));
  return m.hasMatch() ? m.captured(1) : QString();
}

QStringList StagingFolders(const QString& dir) {
  return QDir(dir).entryList({".vistrane-export-*"}, QDir::Hidden | QDir::AllEntries);
}

// Pages alternately upright and across, which note each page drawn.
class CountingDocument : public quill::TpqDocument {
public:
  explicit CountingDocument(int pages) : TpqDocument("counting"), fPages(pages) {}
  int PageCount() const override { return fPages; }
  quill::TpqDocPageSize PageSize(int page) const override {
    return page % 2 ? quill::TpqDocPageSize{816, 1056} : quill::TpqDocPageSize{1056, 816};
  }
  void DrawPage(int page, quill::TCanvas&, const quill::TRect&) override { Drawn.push_back(page); }
  void ExportTo(const std::string&, const std::string&, quill::TpqCustomDocumentEngine&) override {}

  std::vector<int> Drawn;

private:
  int fPages;
};

}  // namespace

class TestHabits : public QObject {
  Q_OBJECT

private:
  QTemporaryDir fDir;
  std::vector<std::string> fMessages;
  int fAnswer = vcl::mrYes;
  std::vector<std::string> fOpened;  // what the desktop was asked to open
  std::vector<bool> fOpenedExisted;  // whether each was there when asked

  TfrmDocumentView* Open(TfrmVistraneMain& main, const QString& file) {
    return qobject_cast<TfrmDocumentView*>(main.OpenFile(file.toStdString()));
  }
  QString Sample(const char* name) { return QString::fromStdString((kSamples / name).string()); }
  QString Messages() const {
    QString all;
    for (const std::string& m : fMessages) all += QString::fromStdString(m) + "\n";
    return all;
  }
  static void Show(TfrmVistraneMain& main) {
    main.resize(1000, 700);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main));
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
      return fAnswer;
    });
    vcl::SetShellOpenHook([this](const std::string& name) {
      fOpened.push_back(name);
      fOpenedExisted.push_back(fs::exists(name));
      return true;
    });
  }
  void init() {
    fMessages.clear();
    fAnswer = vcl::mrYes;
    fOpened.clear();
    fOpenedExisted.clear();
    QSettings settings("Tarvelle", "Vistrane");
    settings.clear();
    settings.setValue("ShowWelcome", 0);
  }
  void cleanupTestCase() { vcl::ResetHooks(); }

  // "Open After Create" (on by default) opens the file at its final place, once, after the
  // move out of the staging folder; turned off, nothing is opened.
  void openAfterCreateOpensTheFileWhereItLies() {
    TfrmVistraneMain main;
    QVERIFY(Open(main, Sample("invoice.ace")));
    const QString out = fDir.filePath("opened.pdf");
    main.SaveActiveAs(FilterIndexOf("pdf"), out.toStdString());
    QVERIFY2(fMessages.empty(), qPrintable(Messages()));
    QCOMPARE(int(fOpened.size()), 1);
    QCOMPARE(QString::fromStdString(fOpened.front()), QFileInfo(out).absoluteFilePath());
    QVERIFY(fOpenedExisted.front());
    QVERIFY(StagingFolders(fDir.path()).isEmpty());

    // The same route with the preference off opens nothing.
    fOpened.clear();
    main.SetExportRunner([](TfrmViewerBase& viewer, int index, const std::string& name) {
      auto engine = quill::OutputFormats()[size_t(index - 1)].Create();
      viewer.PrepareExport(*engine);
      engine->Preferences().SetShowSetupDialog(false);
      engine->Preferences().SetOpenAfterCreate(false);
      quill::TpqExportResult r = viewer.WriteExport(viewer.FileName(), name, *engine);
      if (r.OpenRequested) vcl::ShellOpen(r.Files.front());
      return r;
    });
    main.SaveActiveAs(FilterIndexOf("pdf"), fDir.filePath("closed.pdf").toStdString());
    QVERIFY(QFile::exists(fDir.filePath("closed.pdf")));
    QVERIFY(fOpened.empty());
  }

  // A short text file opens without the pagination window: the keyboard focus stays in the
  // main window and its keys work at once.
  void keysWorkRightAfterATextFileOpens() {
    TfrmVistraneMain main;
    Show(main);
    const QString text = WriteText(fDir.filePath("short.txt"), 3);
    int shown = 0;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<TPrnStatusForm*>(w) && w->isVisible()) ++shown;
    });
    watch.start(1);
    TfrmDocumentView* v = Open(main, text);
    watch.stop();
    QVERIFY(v);
    QVERIFY(v->PageCount() >= 3);
    QCOMPARE(shown, 0);
    QCOMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&main));
    // The arrows reach the pages as well as the window's keys do.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &main, Qt::Key_Down);
    const int down = v->VerticalBar()->value();
    QVERIFY(down > 0);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &main, Qt::Key_PageDown);
    QVERIFY(v->VerticalBar()->value() > down);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &main, Qt::Key_End);
    QCOMPARE(v->CurrentPage(), v->PageCount());
  }

  // Home goes back to the first page's top also from further down the first page, where
  // there is no earlier page to go to.
  void homeComesBackToTheTopOfTheFirstPage() {
    TfrmVistraneMain main;
    Show(main);
    TfrmDocumentView* v = Open(main, WriteText(fDir.filePath("home.txt"), 1));
    QVERIFY(v);
    v->SetZoom("200%");
    QVERIFY(v->VerticalBar()->maximum() > 0);
    QTest::keyClick(&main, Qt::Key_PageDown);
    QVERIFY(v->VerticalBar()->value() > 0);
    QCOMPARE(v->CurrentPage(), 1);
    QTest::keyClick(&main, Qt::Key_Home);
    QCOMPARE(v->VerticalBar()->value(), 0);
  }

  // Closing the document in front brings back the one looked at before it, not the first
  // one opened.
  void closingBringsBackThePreviousDocument() {
    TfrmVistraneMain main;
    Show(main);
    TfrmDocumentView* first = Open(main, WriteText(fDir.filePath("first.txt"), 1));
    TfrmDocumentView* second = Open(main, WriteText(fDir.filePath("second.txt"), 1));
    TfrmDocumentView* third = Open(main, WriteText(fDir.filePath("third.txt"), 1));
    QVERIFY(first && second && third);
    QCOMPARE(main.ActiveViewer(), static_cast<TfrmViewerBase*>(third));
    QTest::keyClick(&main, Qt::Key_W, Qt::ControlModifier);
    QTRY_COMPARE(main.ChildCount(), 2);
    QCOMPARE(main.ActiveViewer(), static_cast<TfrmViewerBase*>(second));
  }

  // Cancel in the pagination window of a long text stops the pagination: the pages made so
  // far are shown, not every page, and none made leaves no window.
  void cancelStopsALongPagination() {
    TfrmVistraneMain main;
    Show(main);
    const QString text = WriteText(fDir.filePath("cancel.txt"), 300);
    bool clicked = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* status = qobject_cast<TPrnStatusForm*>(w); status && status->isVisible() && !clicked) {
          clicked = true;
          QTest::mouseClick(status->CancelButton, Qt::LeftButton);
        }
    });
    watch.start(10);
    TfrmDocumentView* v = Open(main, text);
    watch.stop();
    if (!clicked) QSKIP("the pagination ended before its window showed");
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!v) {
      QCOMPARE(main.ChildCount(), 0);  // cancelled before the first page: no empty window
      QVERIFY(fMessages.empty());
      return;
    }
    QVERIFY(v->LoadCancelled());
    QVERIFY2(v->PageCount() >= 1 && v->PageCount() < 300, qPrintable(QString::number(v->PageCount())));
  }

  // The window that does show for a long pagination is not called by its class name, and the
  // focus comes back to where it was.
  void paginationWindowGivesTheFocusBack() {
    TfrmVistraneMain main;
    Show(main);
    QVERIFY(Open(main, Sample("invoice.ace")));
    main.edPageNumber->setFocus();
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(main.edPageNumber));
    TPrnStatusForm status(&main);
    QVERIFY(status.windowTitle() != "PrnStatusForm");
    bool wasShown = false;
    status.DoPreview([&](const quill::TpqProgressEvent& progress) {
      QTest::qWait(TPrnStatusForm::kShowAfterMs + 50);
      progress(1);
      wasShown = status.isVisible();
    });
    QVERIFY(wasShown);
    QVERIFY(!status.isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(main.edPageNumber));
  }

  // "Page 3 of 5" in the status bar, and the page box and zoom box show the active
  // document's page and zoom, also after switching windows; Go To offers the range and moves
  // RTF and picture windows too.
  void statusPageBoxAndZoomBoxFollowTheActiveDocument() {
    TfrmVistraneMain main;
    Show(main);
    TfrmDocumentView* text = Open(main, WriteText(fDir.filePath("five.txt"), 5));
    QVERIFY(text);
    const int pages = text->PageCount();
    main.actNextExecute();
    main.actNextExecute();
    main.RefreshControls();
    QCOMPARE(main.stbMain->currentMessage(), QString("five.txt  Page 3 of %1").arg(pages));
    QCOMPARE(main.edPageNumber->text(), QString("3"));
    text->SetZoom("150%");

    TfrmDocumentView* picture = Open(main, Sample("invoice.emf"));
    QVERIFY(picture);
    picture->SetZoom("50%");
    main.RefreshControls();
    QCOMPARE(main.edPageNumber->text(), QString("1"));
    QCOMPARE(main.cbZoom->currentText(), QString("50%"));
    main.mdiArea->setActiveSubWindow(main.mdiArea->subWindowList(QMdiArea::CreationOrder).front());
    main.RefreshControls();
    QCOMPARE(main.edPageNumber->text(), QString("3"));
    QCOMPARE(main.cbZoom->currentText(), QString("150%"));
    QCOMPARE(text->ZoomFactor(), 1.5);

    // A typed percentage, not in the list, applies with Enter and is what the page shows.
    main.cbZoom->setFocus();
    main.cbZoom->setEditText("120");
    QTest::keyClick(main.cbZoom->lineEdit(), Qt::Key_Return);
    QCOMPARE(text->ZoomFactor(), 1.2);

    main.GoToPageDialog()->SetPageCount(text->PageCount());
    QVERIFY(main.GoToPageDialog()->lblPageNumber->text().contains(QString("(1-%1)").arg(pages)));

    TfrmDocumentView* letter = Open(main, Sample("letter.rtf"));
    QVERIFY(letter);
    if (letter->PageCount() >= 2) {
      main.GoToFromDialogText("2");
      QCOMPARE(letter->CurrentPage(), 2);
    }
  }

  // Save As: a typed extension of ours picks the format whatever filter is chosen, a name
  // without one gets the filter's, a file that exists is replaced only when the user agrees,
  // and the status bar says what was written.
  void saveAsFollowsTheNameAndAsksBeforeReplacing() {
    TfrmVistraneMain main;
    QVERIFY(Open(main, Sample("invoice.ace")));
    main.SetExportRunner([](TfrmViewerBase& viewer, int index, const std::string& name) {
      auto engine = quill::OutputFormats()[size_t(index - 1)].Create();
      viewer.PrepareExport(*engine);
      engine->Preferences().SetShowSetupDialog(false);
      engine->Preferences().SetOpenAfterCreate(false);
      return viewer.WriteExport(viewer.FileName(), name, *engine);
    });
    const int pdf = FilterIndexOf("pdf");
    const QString rtf = fDir.filePath("typed.rtf");
    main.SaveActiveAs(pdf, rtf.toStdString());
    QVERIFY(Head(rtf, 5).startsWith("{\\rtf"));
    QCOMPARE(main.lblSaved->text(), "Saved " + QFileInfo(rtf).absoluteFilePath());

    main.SaveActiveAs(pdf, fDir.filePath("bare").toStdString());
    QVERIFY(Head(fDir.filePath("bare.pdf"), 5).startsWith("%PDF"));

    // Replacing: No keeps the old file, Yes writes the new one.
    QFile old(fDir.filePath("keep.pdf"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    fAnswer = vcl::mrNo;
    main.SaveActiveAs(pdf, old.fileName().toStdString());
    QVERIFY(fMessages.back().find("keep.pdf already exists") == 0);
    QCOMPARE(Head(old.fileName(), 3), QByteArray("old"));
    fAnswer = vcl::mrYes;
    main.SaveActiveAs(pdf, old.fileName().toStdString());
    QVERIFY(Head(old.fileName(), 4).startsWith("%PDF"));

    // A file per page: the status bar counts them.
    const int png = FilterIndexOf("png");
    QVERIFY(png > 0);
    const QDir pngDir(fDir.filePath("pages"));
    QVERIFY(QDir().mkpath(pngDir.path()));
    main.SaveActiveAs(png, pngDir.filePath("page.png").toStdString());
    const int written = int(pngDir.entryList(QDir::Files).size());
    if (written > 1)
      QCOMPARE(main.lblSaved->text(), QString("Saved %1 files to %2").arg(written).arg(pngDir.absolutePath()));
  }

  // A 300-page document: Save As runs off the GUI thread, the window keeps repainting, the
  // progress bar's total is the page count, and Cancel leaves no file and no staging folder.
  void longSaveAsRepaintsAndCancelLeavesNothing() {
    TfrmVistraneMain main;
    Show(main);
    TfrmDocumentView* v = Open(main, WriteText(fDir.filePath("long.txt"), 300));
    QVERIFY(v);
    QVERIFY(v->PageCount() >= 300);
    const QString outDir = fDir.filePath("long-out");
    QVERIFY(QDir().mkpath(outDir));
    const QString out = outDir + "/long.pdf";

    int ticks = 0;
    int total = 0;
    int valueAtCancel = 0;
    QTimer poke;
    connect(&poke, &QTimer::timeout, [&] {
      ++ticks;  // the GUI thread's event loop runs during the export
      main.stbMain->repaint();
      auto* progress = main.findChild<QProgressDialog*>("dlgSaveProgress");
      if (!progress || progress->value() < 5 || valueAtCancel) return;
      total = progress->maximum();
      valueAtCancel = progress->value();
      progress->cancel();
    });
    poke.start(20);
    main.SaveActiveAs(FilterIndexOf("pdf"), out.toStdString());
    poke.stop();
    QVERIFY2(fMessages.empty(), qPrintable(Messages()));
    QVERIFY(ticks > 3);
    QCOMPARE(total, v->PageCount());
    QVERIFY(valueAtCancel > 0 && valueAtCancel < total);
    QVERIFY(!QFile::exists(out));
    QVERIFY(QDir(outDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    QVERIFY(main.lblSaved->text().contains("cancelled"));
    QVERIFY(fOpened.empty());
  }

  // Print to file writes through the PDF engine: the words as text, on the page the Save As
  // PDF has; one page geometry for pictures and metafiles, shown and saved alike.
  void printToFileAndPicturesKeepTheDocumentsPages() {
    TfrmVistraneMain main;
    main.SetExportRunner([](TfrmViewerBase& viewer, int index, const std::string& name) {
      auto engine = quill::OutputFormats()[size_t(index - 1)].Create();
      viewer.PrepareExport(*engine);
      engine->Preferences().SetShowSetupDialog(false);
      engine->Preferences().SetOpenAfterCreate(false);
      return viewer.WriteExport(viewer.FileName(), name, *engine);
    });
    TfrmDocumentView* report = Open(main, Sample("invoice.ace"));
    QVERIFY(report);
    TfrmPrintDialog* dialog = main.PrintDialog();
    dialog->SetViewer(report);
    const QString printed = fDir.filePath("printed");
    dialog->SetPrintFileChooser([&] { return printed; });
    dialog->cbPrintToFile->setChecked(true);
    dialog->rbAllPages->click();
    dialog->OkClicked();
    QVERIFY2(fMessages.empty(), qPrintable(Messages()));
    const QString saved = fDir.filePath("saved.pdf");
    main.SaveActiveAs(FilterIndexOf("pdf"), saved.toStdString());
    const QString words = Run("pdftotext", {saved, "-"});
    QVERIFY(words.contains("Harbour"));
    QCOMPARE(Run("pdftotext", {printed + ".pdf", "-"}), words);
    QVERIFY(!PdfPageSize(saved).isEmpty());
    QCOMPARE(PdfPageSize(printed + ".pdf"), PdfPageSize(saved));

    // The sheet the window shows is the page the file gets (96 pixels = 72 points).
    for (const char* name : {"invoice.emf"}) {
      TfrmDocumentView* v = Open(main, Sample(name));
      QVERIFY(v);
      const quill::TpqDocPageSize sheet = v->Document()->PageSize(1);
      const QString out = fDir.filePath(QString(name) + ".pdf");
      main.SaveActiveAs(FilterIndexOf("pdf"), out.toStdString());
      QCOMPARE(PdfPageSize(out), QString("%1 x %2").arg(sheet.Width * 0.75).arg(sheet.Height * 0.75));
      // A metafile's sheet is its own frame, not the paper.
      QCOMPARE(v->PageImage().size(), QSize(int(sheet.Width), int(sheet.Height)));
    }
    const QString png = fDir.filePath("dot.png");
    QImage dot(120, 80, QImage::Format_RGB32);
    dot.fill(Qt::red);
    QVERIFY(dot.save(png));
    TfrmDocumentView* picture = Open(main, png);
    QVERIFY(picture);
    const quill::TpqDocPageSize paper = picture->Document()->PageSize(1);
    const QString out = fDir.filePath("dot.pdf");
    main.SaveActiveAs(FilterIndexOf("pdf"), out.toStdString());
    QCOMPARE(PdfPageSize(out), QString("%1 x %2").arg(paper.Width * 0.75).arg(paper.Height * 0.75));
    // Centred on the sheet in the window: the red is in the middle, white at the corner.
    const QImage shown = picture->PageImage();
    QCOMPARE(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::red));
    QCOMPARE(shown.pixelColor(5, 5), QColor(Qt::white));
  }

  // The wheel and the scroll bar move the strip; the current page (the one under the view's
  // middle, the last one at the end) and with it the status bar, the page box and the
  // thumbnails follow. Ctrl+wheel zooms, keeps the current page and the zoom box follows.
  void wheelAndScrollBarMoveTheCurrentPage() {
    TfrmVistraneMain main;
    Show(main);
    TfrmDocumentView* v = Open(main, WriteText(fDir.filePath("wheel.txt"), 3));
    QVERIFY(v);
    const int pages = v->PageCount();
    main.actThumbnails->trigger();
    QWidget* port = v->PageArea();
    QScrollBar* bar = v->VerticalBar();
    auto wheel = [&](int dy, Qt::KeyboardModifiers mods = Qt::NoModifier) {
      QWheelEvent e(QPointF(50, 50), port->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, dy), Qt::NoButton, mods,
                    Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(port, &e);
    };
    auto follows = [&](int page) {
      main.RefreshControls();
      QCOMPARE(main.stbMain->currentMessage(), QString("wheel.txt  Page %1 of %2").arg(page).arg(pages));
      QCOMPARE(main.edPageNumber->text(), QString::number(page));
      QCOMPARE(main.dockThumbnails->lstPages->currentRow(), page - 1);
    };

    int notches = 0;
    for (int y = bar->value(); v->CurrentPage() == 1 && notches < 200; ++notches) {
      wheel(-120);
      QVERIFY(bar->value() > y);  // smoothly, a little at a time
      QVERIFY(bar->value() - y < port->height());
      y = bar->value();
    }
    QCOMPARE(v->CurrentPage(), 2);
    const QRect second = v->PageRect(2);
    QVERIFY(second.top() <= port->height() / 2 && second.top() > port->height() / 2 - 3 * 40 - 1);
    follows(2);
    wheel(120);
    QCOMPARE(v->CurrentPage(), 1);
    follows(1);

    bar->setValue(bar->maximum());
    QCOMPARE(v->CurrentPage(), pages);
    follows(pages);
    bar->setValue(v->PageRect(2).top() + bar->value() + 10 - port->height() / 2);
    QCOMPARE(v->CurrentPage(), 2);
    follows(2);

    const double before = v->ZoomFactor();
    wheel(120, Qt::ControlModifier);
    QVERIFY(v->ZoomFactor() > before);
    QCOMPARE(v->CurrentPage(), 2);
    main.RefreshControls();
    QCOMPARE(main.cbZoom->currentText(), QString::fromStdString(v->Zoom()));
    // A zoom between the buttons' zooms leaves none of them pressed; a zoom chosen in the
    // zoom box presses its button.
    QCOMPARE(main.grpZoomMode->checkedButton(), nullptr);
    const std::pair<const char*, QAbstractButton*> modes[] = {
        {"Page width", main.sbPageWidth}, {"100%", main.sb100Percent}, {"50%", nullptr}, {"Full page", main.sbFitPage}};
    for (const auto& [zoom, button] : modes) {
      main.cbZoom->setCurrentText(zoom);
      main.cbZoom1Exit();
      main.RefreshControls();
      QCOMPARE(main.grpZoomMode->checkedButton(), button);
    }
  }

  // PgDn shows the next screenful, and lands on the next page's top once that is within a
  // screenful; PgUp comes back the same way to the first page's top.
  void pageDownLandsOnTheNextPagesTop() {
    TfrmVistraneMain main;
    Show(main);
    TfrmDocumentView* v = Open(main, WriteText(fDir.filePath("pgdn.txt"), 3));
    QVERIFY(v);
    v->SetZoom("200%");  // a page of several screenfuls
    QScrollBar* bar = v->VerticalBar();
    const int screen = v->PageArea()->height();
    QVERIFY(v->PageRect(1).height() > 2 * screen);
    int screenfuls = 0;
    for (bool landed = false; !landed && screenfuls < 50;) {
      const int y = bar->value();
      landed = v->PageRect(2).top() <= screen;
      QTest::keyClick(&main, Qt::Key_PageDown);
      if (!landed) {
        QCOMPARE(bar->value(), y + screen);
        ++screenfuls;
      }
    }
    QVERIFY(screenfuls >= 2);
    QCOMPARE(v->CurrentPage(), 2);
    QCOMPARE(v->PageRect(2).top(), 0);
    main.RefreshControls();
    QCOMPARE(main.edPageNumber->text(), QString("2"));

    for (int up = 0; up <= screenfuls; ++up) {
      QTest::keyClick(&main, Qt::Key_PageUp);
      if (up < screenfuls) QVERIFY(bar->value() > 0);
    }
    QCOMPARE(bar->value(), 0);
    QCOMPARE(v->CurrentPage(), 1);
  }

  // Going to a page, by any of the ways there are, puts its top at the view's top and makes
  // it current; the last page comes as far up as the strip scrolls.
  void goingToAPagePutsItsTopAtTheTop() {
    TfrmVistraneMain main;
    Show(main);
    TfrmDocumentView* v = Open(main, WriteText(fDir.filePath("goto.txt"), 7));
    QVERIFY(v);
    const int last = v->PageCount();
    QVERIFY(last >= 7);
    struct Step {
      const char* how;
      std::function<void()> go;
      int page;
      bool fromAnywhere;  // else from the page the step before went to
    };
    const Step steps[] = {
        {"GoToPage(5)", [&] { v->GoToPage(5); }, 5, true},
        {"Next", [&] { main.actNextExecute(); }, 6, false},
        {"Prior", [&] { main.actPriorExecute(); }, 5, false},
        {"page box", [&] { main.GoToFromDialogText("3"); }, 3, true},
        {"Home", [&] { QTest::keyClick(&main, Qt::Key_Home); }, 1, true},
        {"End", [&] { QTest::keyClick(&main, Qt::Key_End); }, last, true},
    };
    for (const Step& s : steps) {
      if (s.fromAnywhere) v->VerticalBar()->setValue(v->VerticalBar()->maximum() / 3);
      s.go();
      QCOMPARE(v->CurrentPage(), s.page);
      const int top = v->PageRect(s.page).top();
      QVERIFY2(top == 0 || (top > 0 && v->VerticalBar()->value() == v->VerticalBar()->maximum()), s.how);
      main.RefreshControls();
      QCOMPARE(main.edPageNumber->text(), QString::number(s.page));
    }
  }

  // A zoom change keeps the current page: the point of it in the view's middle stays there,
  // or its top at the view's top when it was gone to.
  void zoomKeepsTheCurrentPageInView() {
    TfrmVistraneMain main;
    Show(main);
    TfrmDocumentView* v = Open(main, WriteText(fDir.filePath("zoom.txt"), 5));
    QVERIFY(v);
    QScrollBar* bar = v->VerticalBar();
    const int middle = v->PageArea()->height() / 2;
    // Where the view's middle is on page 3, in page pixels at zoom 1.
    auto pointInMiddle = [&] { return (middle - v->PageRect(3).top()) / v->ZoomFactor(); };
    v->GoToPage(3);
    bar->setValue(bar->value() + 200);
    QCOMPARE(v->CurrentPage(), 3);
    const double point = pointInMiddle();
    for (const char* zoom : {"200%", "50%", "Page width", "75%"}) {
      v->SetZoom(zoom);
      QCOMPARE(v->CurrentPage(), 3);
      QVERIFY2(std::abs(pointInMiddle() - point) <= 2 / v->ZoomFactor(), zoom);
    }
    main.RefreshControls();
    QCOMPARE(main.edPageNumber->text(), QString("3"));

    // A page gone to keeps its top at the view's top.
    v->GoToPage(4);
    v->SetZoom("150%");
    QCOMPARE(v->CurrentPage(), 4);
    QCOMPARE(v->PageRect(4).top(), 0);
  }

  // A document of 10,000 pages of two sizes opens and scrolls to its middle and end drawing
  // only the pages in view and one either side, each page's sheet its own size; an export
  // in progress pauses the drawing.
  void aLongDocumentDrawsOnlyThePagesInView() {
    TfrmDocumentView v(quill::TpqViewerKind::vkAce);
    v.resize(800, 600);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    auto doc = std::make_unique<CountingDocument>(10000);
    CountingDocument& pages = *doc;
    v.SetDocument(std::move(doc));
    QCOMPARE(v.PageCount(), 10000);
    QCOMPARE(v.PageRect(1).size(), QSize(816, 1056));
    QCOMPARE(v.PageRect(2).size(), QSize(1056, 816));
    QCOMPARE(v.PageRect(2).top() - v.PageRect(1).bottom() - 1, 10);  // the gap
    QCoreApplication::processEvents();
    QVERIFY2(pages.Drawn.size() <= 3, qPrintable(QString::number(pages.Drawn.size())));

    for (const int to : {5000, 9999}) {
      pages.Drawn.clear();
      QScrollBar* bar = v.VerticalBar();
      bar->setValue(int(double(bar->maximum()) * to / 10000));
      v.PageArea()->repaint();
      QCoreApplication::processEvents();
      QVERIFY(std::abs(v.CurrentPage() - to) <= 1);
      // The pages in an 600-pixel view (two), one either side, and none twice.
      QVERIFY2(pages.Drawn.size() <= 4, qPrintable(QString::number(pages.Drawn.size())));
      for (int page : pages.Drawn) QVERIFY(std::abs(page - v.CurrentPage()) <= 2);
      QCOMPARE(std::set<int>(pages.Drawn.begin(), pages.Drawn.end()).size(), pages.Drawn.size());
    }
    QVERIFY(v.RenderCount() < 20);

    // While an export reads the document, pages not drawn yet stay blank until it ends.
    v.SetDrawingPaused(true);
    pages.Drawn.clear();
    v.GoToPage(100);
    v.PageArea()->repaint();
    QCoreApplication::processEvents();
    QVERIFY(pages.Drawn.empty());
    v.SetDrawingPaused(false);
    v.PageArea()->repaint();
    QCOMPARE(pages.Drawn.front(), 100);
  }

  // The thumbnails panel lists the active document's pages, fills in from the event loop,
  // goes to a page on a click and follows the page shown; it comes back next time.
  void thumbnailsPanel() {
    {
      TfrmVistraneMain main;
      Show(main);
      TfrmDocumentView* v = Open(main, WriteText(fDir.filePath("thumbs.txt"), 5));
      QVERIFY(v);
      main.actThumbnails->trigger();
      QVERIFY(main.dockThumbnails->isVisible());
      main.RefreshControls();
      QListWidget* list = main.dockThumbnails->lstPages;
      QCOMPARE(list->count(), v->PageCount());
      QTRY_COMPARE(main.dockThumbnails->PagesToDraw(), 0);
      const QImage third = list->item(2)->icon().pixmap(list->iconSize()).toImage();
      QVERIFY(!third.isNull());
      int ink = 0;  // the page's lines, drawn small
      for (int y = 0; y < third.height(); ++y)
        for (int x = 0; x < third.width(); ++x) ink += qGray(third.pixel(x, y)) < 200;
      QVERIFY(ink > 20);
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
      QCOMPARE(v->CurrentPage(), 3);
      main.actNextExecute();
      main.RefreshControls();
      QCOMPARE(list->currentRow(), 3);
      main.close();
    }
    TfrmVistraneMain again;
    QVERIFY(again.actThumbnails->isChecked());
  }

  // A damaged file is reported in plain words, the technical message behind Details.
  void damagedFileMessageHasDetails() {
    TfrmVistraneMain main;
    QString text, details;
    main.SetOpenErrorReporter([&](const QString& t, const QString& d) {
      text = t;
      details = d;
    });
    const QString bad = fDir.filePath("broken.png");
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("\x89PNG\r\n\x1a\n not really");
    f.close();
    main.OpenFiles({bad, fDir.filePath("gone.ace"), Sample("invoice.ace")});
    QCOMPARE(main.ChildCount(), 1);  // the good file still opens
    QCOMPARE(text, QString("\"gone.ace\" could not be opened: there is no such file in %1.").arg(fDir.path()));
    main.OpenFiles({bad});
    QVERIFY2(text.startsWith("\"broken.png\" could not be opened. The file may be damaged"), qPrintable(text));
    QVERIFY2(details.contains("broken.png") && details != text, qPrintable(details));
  }

  // The welcome window does not sit on top of the help it opens, and the help window lies
  // wholly on the screen.
  void welcomeAndHelpWindows() {
    TfrmVistraneMain main;
    Show(main);
    TfrmWelcome* welcome = main.actShowWelcomeScreenExecute();
    QVERIFY(!(welcome->windowFlags() & Qt::WindowStaysOnTopHint));
    QVERIFY(OpenHelpTopic("GettingStarted"));
    QTextBrowser* help = HelpWindow();
    QVERIFY(help);
    QVERIFY(QTest::qWaitForWindowExposed(help));
    const QRect room = help->screen()->availableGeometry();
    QVERIFY2(room.contains(help->frameGeometry()), qPrintable(QString("%1,%2").arg(help->x()).arg(help->y())));
    CloseHelp();
    welcome->close();
  }

  // The open dialog's filters: all supported files first, holding every kind (.tif with
  // .tiff); and .tif opens as a picture.
  void openFiltersAndTheShortTiffName() {
    const QStringList filters = TfrmVistraneMain::OpenFilters();
    QVERIFY(filters.front().startsWith("All supported files ("));
    for (const quill::TpqInputKind& k : quill::InputKinds())
      QVERIFY2(filters.front().contains("*." + QString::fromStdString(k.Extension) + ")") ||
                   filters.front().contains("*." + QString::fromStdString(k.Extension) + " "),
               k.Extension.c_str());
    QVERIFY(filters.contains("Pictures (*.png *.bmp *.jpeg *.jpg *.wmf *.emf *.tiff *.gif *.tif)"));
    QCOMPARE(filters.back(), QString("All files (*)"));
    QCOMPARE(quill::GetInputKind("scan.tiff"), 16);  // the 17 first rows keep their numbers
    QCOMPARE(quill::GetInputKind("scan.TIF"), 18);
  }

  // Recent files (newest first, from the File menu), the zoom and the window's size are
  // remembered from one window to the next; the Window menu lists the open documents.
  void recentFilesZoomSizeAndWindowMenu() {
    {
      TfrmVistraneMain main;
      Show(main);
      QVERIFY(Open(main, Sample("invoice.ace")));
      TfrmDocumentView* letter = Open(main, Sample("letter.rtf"));
      QVERIFY(letter);
      QCOMPARE(TfrmVistraneMain::RecentFiles(), QStringList({Sample("letter.rtf"), Sample("invoice.ace")}));
      main.cbZoom->setCurrentIndex(main.cbZoom->findText("75%"));
      main.cbZoom1Exit();

      emit main.mnuWindow->aboutToShow();
      QStringList titles;
      QAction* first = nullptr;
      for (QAction* a : main.mnuWindow->actions()) {
        if (!a->isCheckable()) continue;
        titles << a->text();
        if (!first) first = a;
      }
      QCOMPARE(titles, QStringList({"&1 invoice.ace", "&2 letter.rtf"}));
      QVERIFY(!first->isChecked());
      first->trigger();
      QCOMPARE(main.ActiveViewer()->windowTitle(), QString("invoice.ace"));
      main.showNormal();
      main.resize(900, 650);
      main.close();
    }
    TfrmVistraneMain again;
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QCOMPARE(again.size(), QSize(900, 650));
    emit again.mnuRecent->aboutToShow();
    QAction* newest = again.mnuRecent->actions().front();
    QCOMPARE(newest->text(), QString("&1 letter.rtf"));
    newest->trigger();
    QVERIFY(again.ActiveViewer());
    QCOMPARE(again.ActiveViewer()->windowTitle(), QString("letter.rtf"));
    QCOMPARE(again.ActiveViewer()->Zoom(), std::string("75%"));
  }

  // F5 reads the document again and shows the same page; Ctrl+C copies the page and no
  // longer arranges the windows, Ctrl+X no longer asks to exit: the arrangements moved to
  // Ctrl+Shift, Exit to Ctrl+Q.
  void reloadAndStandardKeys() {
    TfrmVistraneMain main;
    Show(main);
    TfrmDocumentView* v = Open(main, WriteText(fDir.filePath("reload.txt"), 3));
    QVERIFY(v);
    v->GoToPage(2);
    QTest::keyClick(&main, Qt::Key_F5);
    Settle();
    QCOMPARE(main.ChildCount(), 1);
    auto* fresh = qobject_cast<TfrmDocumentView*>(main.ActiveViewer());
    QVERIFY(fresh && fresh != v);
    QCOMPARE(fresh->CurrentPage(), 2);

    QVERIFY(Open(main, Sample("invoice.ace")));
    main.mdiArea->currentSubWindow()->showNormal();
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(&main, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(!QGuiApplication::clipboard()->image().isNull());
    QTest::keyClick(&main, Qt::Key_X, Qt::ControlModifier);
    QVERIFY(fMessages.empty());
    QCOMPARE(main.actCascade->shortcut(), QKeySequence("Ctrl+Shift+C"));
    QCOMPARE(main.actTileVertical->shortcut(), QKeySequence("Ctrl+Shift+V"));
    QCOMPARE(main.actExitFile->shortcut(), QKeySequence("Ctrl+Q"));
    fAnswer = vcl::mrNo;
    QTest::keyClick(&main, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(int(fMessages.size()), 1);
    QVERIFY(main.isVisible());
  }

private:
  static void Settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
};

QTEST_MAIN(TestHabits)
#include "test_habits.moc"
