// GUI tests of the viewer application on the offscreen platform. The user's settings are
// redirected to a temporary folder, and message boxes are answered by a recording hook.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <QWindow>

#include <memory>
#include <string>
#include <vector>

#include "TestViewer.h"
#include "platform/Hooks.h"
#include "viewer/Main.h"
#include "viewer/pqGoToPage.h"
#include "viewer/pqHelp.h"
#include "viewer/pqPrintDialog.h"
#include "viewer/pqWelCome.h"

namespace {

// Each text a message box would show is appended here by the hook set in initTestCase, and every
// box is answered with answer; init() replaces the whole struct before each test, so answer starts
// at mrYes again.
struct Messages {
  std::vector<std::string> texts;
  int answer = vcl::mrYes;
};

// Lets the deferred deletions of closed windows happen.
void Settle() {
  // Windows closed with deferred deletion stay counted as children until their DeferredDelete
  // events run; this sends them directly, since processEvents alone may leave them queued.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Then handles the other posted events, such as the activation changes that follow a child's
  // removal.
  QCoreApplication::processEvents();
}

// Notes whether the main window was already exposed when a welcome window first showed.
class TShowWatch : public QObject {
public:
  // The filter goes on the whole application, so it also sees welcome windows created after the
  // watch; the destructor takes it off again, so a watch on the stack never outlives its test.
  explicit TShowWatch(QWidget* owner) : fOwner(owner) { qApp->installEventFilter(this); }
  ~TShowWatch() override { qApp->removeEventFilter(this); }
  bool welcomeShown = false;
  bool ownerExposedFirst = false;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only the first Show of a TfrmWelcome is noted; later shows leave both flags as they were.
    if (event->type() == QEvent::Show && !welcomeShown && qobject_cast<TfrmWelcome*>(watched)) {
      welcomeShown = true;
      // windowHandle() can be null before the owner has a native window, and then the owner counts
      // as not exposed.
      ownerExposedFirst = fOwner->windowHandle() && fOwner->windowHandle()->isExposed();
    }
    // Returning false lets every event reach its target as usual.
    return false;
  }

private:
  // Only observed, not owned; the caller keeps the owner alive longer than the watch.
  QWidget* fOwner;
};

// Sends a synthetic focus-out straight to the edit, so its leave-the-field handling (the print
// dialog's range check) runs without moving the real focus.
void LeaveEdit(QWidget* edit) {
  QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
  QCoreApplication::sendEvent(edit, &out);
}

}  // namespace

class TestViewerApp : public QObject {
  Q_OBJECT

private:
  // initTestCase points the user-scope QSettings paths here, and the directory lives for the whole
  // test case.
  QTemporaryDir fSettingsDir;
  Messages fMessages;
  // Read by the factory lambda at the moment a viewer is created, so Open sets it just before each
  // OpenFile call.
  int fPagesOfNextViewer = 5;
  // Counts calls of the terminate handler in place of ending the process; init() resets it to
  // zero.
  int fTerminated = 0;

  // Clears every key of the same organisation and application that initTestCase checks is
  // redirected, ShowWelcome included.
  void ClearSettings() { QSettings("Tarvelle", "Vistrane").clear(); }

  // A main window whose .ace files open as test viewers; the welcome window stays away.
  std::unique_ptr<TfrmVistraneMain> MakeMain() {
    auto main = std::make_unique<TfrmVistraneMain>();
    // Kind 1 gets a TTestViewer whose page count is read from fPagesOfNextViewer at creation time;
    // any other kind gets nullptr.
    main->SetViewerFactory(
        [this](int kind) -> TfrmViewerBase* { return kind == 1 ? new TTestViewer(fPagesOfNextViewer) : nullptr; });
    // Exiting only bumps fTerminated, so the test process keeps running after an exit is accepted.
    main->SetTerminateHandler([this] { ++fTerminated; });
    return main;
  }

  TTestViewer* Open(TfrmVistraneMain& main, const std::string& name, int pages) {
    fPagesOfNextViewer = pages;
    // static_cast is right only for viewers made by MakeMain's factory; a failed open gives
    // nullptr, which the cast keeps as nullptr.
    return static_cast<TTestViewer*>(main.OpenFile("/tmp/" + name));
  }

private slots:
  void initTestCase() {
    QVERIFY(fSettingsDir.isValid());
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, fSettingsDir.path());
    // Both storage formats are redirected, so whichever one QSettings uses lands in the temporary
    // folder; the next line checks it.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, fSettingsDir.path());
    QVERIFY(QSettings("Tarvelle", "Vistrane").fileName().startsWith(fSettingsDir.path()));
    SetHelpDirectory(QString(VISTRANE_SOURCE_DIR) + "/help");
    // Records every message text and returns fMessages.answer, so a test chooses Yes or No before
    // it triggers a question.
    vcl::SetMessageDlgHook([this](const std::string& text, vcl::TMsgDlgType, unsigned) {
      fMessages.texts.push_back(text);
      return fMessages.answer;
    });
  }

  // Runs before each test function; ShowWelcome 0 keeps the welcome window from showing when a
  // test shows its main window.
  void init() {
    fMessages = Messages{};
    fTerminated = 0;
    WriteShowWelcome(0);
  }

  void cleanupTestCase() { vcl::ResetHooks(); }

  void enablingWithZeroOneAndTwoChildren() {
    auto main = MakeMain();
    main->RefreshControls();
    // With no child the status bar is empty.
    QCOMPARE(main->stbMain->currentMessage(), QString());
    for (QWidget* w : std::initializer_list<QWidget*>{main->sbSave, main->sbClose, main->sbPrint, main->sbFirst,
                                                      main->sbNext, main->edPageNumber, main->cbZoom, main->sbZoomIn,
                                                      main->sbMinimizeAllWindows, main->lblGotoPage})
      QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    QVERIFY(!main->actSavefile->isEnabled());
    QVERIFY(!main->actCascade->isEnabled());
    QVERIFY(main->actOpenFile->isEnabled());
    QVERIFY(main->actAbout->isEnabled());
    QVERIFY(main->sbOpen->isEnabled() && main->sbExit->isEnabled());

    // One child of one page: every navigation button is off, the rest is on.
    TTestViewer* single = Open(*main, "single.ace", 1);
    QVERIFY(single);
    main->RefreshControls();
    // Status format: file name, two spaces, then "Page n of m".
    QCOMPARE(main->stbMain->currentMessage(), QString("single.ace  Page 1 of 1"));
    for (QWidget* w : std::initializer_list<QWidget*>{main->sbFirst, main->sbPrior, main->sbNext, main->sbLast})
      QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    for (QWidget* w : std::initializer_list<QWidget*>{main->sbSave, main->sbClose, main->sbPrint, main->edPageNumber,
                                                      main->cbZoom, main->sbZoomOut, main->sbFitPage,
                                                      main->sbMinimizeAllWindows, main->lblGotoPage})
      QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
    QVERIFY(main->actSavefile->isEnabled() && main->actPrintFile->isEnabled() && main->actGoTo->isEnabled());

    // A second child of five pages becomes the active one.
    TTestViewer* report = Open(*main, "report.ace", 5);
    QCOMPARE(main->ChildCount(), 2);
    QCOMPARE(main->ActiveViewer(), report);
    // A new five-page child opens on page 1, so going back is off and going forward is on.
    QVERIFY(!main->sbFirst->isEnabled() && !main->actPrior->isEnabled());
    QVERIFY(main->sbNext->isEnabled() && main->actLast->isEnabled());
    main->actNextExecute();
    main->actNextExecute();
    // Two Next steps from page 1 reach page 3.
    QCOMPARE(report->CurrentPage(), 3);
    QCOMPARE(main->stbMain->currentMessage(), QString("report.ace  Page 3 of 5"));
    QVERIFY(main->sbFirst->isEnabled() && main->sbPrior->isEnabled());
    main->actLastExecute();
    // Enabling is checked after an explicit RefreshControls, not right after the action.
    main->RefreshControls();
    QVERIFY(!main->sbNext->isEnabled() && !main->actLast->isEnabled());

    // Closing it leaves the other one active, and the status bar follows.
    main->actWindiowCloseExecute();
    // Without Settle the closed child would still be counted and still feed the status bar.
    Settle();
    main->RefreshControls();
    QCOMPARE(main->ChildCount(), 1);
    QCOMPARE(main->stbMain->currentMessage(), QString("single.ace  Page 1 of 1"));
    main->actWindiowCloseExecute();
    Settle();
    main->RefreshControls();
    QCOMPARE(main->stbMain->currentMessage(), QString());
    QVERIFY(!main->sbSave->isEnabled());
  }

  void unsupportedInputMakesNoWindow() {
    auto main = MakeMain();
    for (const char* name : {"/tmp/noextension", "/tmp/a.tiff2", "/tmp/notes.txt"}) {
      QVERIFY(!main->OpenFile(name));
      // The message names the file and lists every kind that opens.
      QVERIFY2(fMessages.texts.back().find(std::string(name).substr(5) + " cannot be opened: Vistrane opens ace,") == 0,
               fMessages.texts.back().c_str());
      QVERIFY(fMessages.texts.back().find("tiff, gif, tif files.") != std::string::npos);
    }
    // Exactly one message per rejected name.
    QCOMPARE(int(fMessages.texts.size()), 3);
    QCOMPARE(main->ChildCount(), 0);
    QVERIFY(main->OpenFile("/tmp/REPORT.ACE"));  // the extension is lower-cased
  }

  void zoomStepsAndStopsAtBothEnds() {
    auto main = MakeMain();
    TTestViewer* v = Open(*main, "z.ace", 3);
    main->RefreshControls();
    QCOMPARE(main->cbZoom->currentText(), QString("100%"));
    main->actZoomInExecute();
    QCOMPARE(v->Zoom(), std::string("150%"));
    main->actZoomInExecute();
    QCOMPARE(v->Zoom(), std::string("200%"));
    // applyZoomCalls counts zooms really applied; at 200% a further Zoom In leaves it and the
    // combo unchanged.
    const int applied = v->applyZoomCalls;
    main->actZoomInExecute();
    QCOMPARE(main->cbZoom->currentText(), QString("200%"));
    QCOMPARE(v->applyZoomCalls, applied);

    // Zoom Out from 200% steps through these in order and stops at "Full page", where one more
    // step changes nothing.
    const char* expected[] = {"150%", "100%", "75%", "50%", "25%", "10%", "Page width", "Full page"};
    for (const char* step : expected) {
      main->actZoomOutExecute();
      QCOMPARE(v->Zoom(), std::string(step));
    }
    const int atEnd = v->applyZoomCalls;
    main->actZoomOutExecute();
    QCOMPARE(main->cbZoom->currentText(), QString("Full page"));
    QCOMPARE(v->applyZoomCalls, atEnd);

    main->sb100PercentClick();
    QCOMPARE(v->Zoom(), std::string("100%"));
    main->sbPageWidthClick();
    QCOMPARE(v->Zoom(), std::string("Page width"));
    // The same text twice applies the zoom once.
    const int before = v->applyZoomCalls;
    // Setting the zoom it already has applies nothing.
    v->SetZoom("Page width");
    QCOMPARE(v->applyZoomCalls, before);
  }

  void pageEntry() {
    auto main = MakeMain();
    TTestViewer* v = Open(*main, "p.ace", 5);
    QLineEdit* ed = main->edPageNumber;
    // Clears first, so the typed keys replace the old number rather than extend it.
    auto typeAndEnter = [&](const char* keys) {
      ed->clear();
      QTest::keyClicks(ed, keys);
      QTest::keyClick(ed, Qt::Key_Return);
    };
    typeAndEnter("3");
    QCOMPARE(v->CurrentPage(), 3);
    QCOMPARE(ed->text(), QString("3"));
    typeAndEnter("0");
    // 0 is raised to page 1 and 12 lowered to page 5, the last of five; the edit is rewritten with
    // the page actually shown.
    QCOMPARE(v->CurrentPage(), 1);
    QCOMPARE(ed->text(), QString("1"));
    typeAndEnter("12");
    QCOMPARE(v->CurrentPage(), 5);
    QCOMPARE(ed->text(), QString("5"));
    // Letters never reach the edit.
    ed->setText("2");
    // Letters and the space are dropped, so the edit keeps "2".
    QTest::keyClicks(ed, "ab x");
    QCOMPARE(ed->text(), QString("2"));
    // Out-of-range numbers are corrected without a message box.
    QVERIFY(fMessages.texts.empty());

    // The go-to dialog's edit filters the same way; its text is validated afterwards.
    TfrmGoToPage* dlg = main->GoToPageDialog();
    dlg->edPageNumber->clear();
    QTest::keyClicks(dlg->edPageNumber, "4b!");
    // "4b!" keeps only the digit: "4".
    QCOMPARE(dlg->edPageNumber->text(), QString("4"));
    main->GoToFromDialogText("4");
    QCOMPARE(v->CurrentPage(), 4);
    QCOMPARE(ed->text(), QString("4"));
    main->GoToFromDialogText("0");
    QCOMPARE(v->CurrentPage(), 1);
    QCOMPARE(ed->text(), QString("1"));
    // 99 on a five-page document lands on page 5, and the tool bar edit follows.
    main->GoToFromDialogText("99");
    QCOMPARE(ed->text(), QString("5"));
    QCOMPARE(v->CurrentPage(), 5);
    ed->setText("2");
    main->GoToFromDialogText("");  // an empty text goes to the page the tool bar shows
    QCOMPARE(v->CurrentPage(), 2);
  }

  // Each block owns its own main window, so the two exit paths start from fresh state.
  void exitQuestions() {
    {
      auto main = MakeMain();
      Open(*main, "a.ace", 2);
      Open(*main, "b.ace", 2);
      fMessages.answer = vcl::mrNo;
      main->sbExitClick();
      // With answer mrNo nothing closes and the terminate handler is not called.
      QCOMPARE(fMessages.texts.back(), std::string("Are you sure you want to Exit Tarvelle Vistrane?"));
      QCOMPARE(main->ChildCount(), 2);
      QCOMPARE(fTerminated, 0);
      fMessages.answer = vcl::mrYes;
      main->sbExitClick();
      Settle();
      // After mrYes the children close only once Settle has run the deferred deletions, and the
      // handler has run once.
      QCOMPARE(main->ChildCount(), 0);
      QCOMPARE(fTerminated, 1);
    }
    {
      auto main = MakeMain();
      // Shown here so that isVisible() can tell whether accepting the exit hid the window.
      main->show();
      Open(*main, "a.ace", 2);
      fMessages.answer = vcl::mrNo;
      main->actExitFileExecute();
      // This path asks its own question and on Yes hides the main window.
      QCOMPARE(fMessages.texts.back(), std::string("You are about to Exit Vistrane application. Exit now?"));
      QVERIFY(main->isVisible());
      QCOMPARE(main->ChildCount(), 1);
      fMessages.answer = vcl::mrYes;
      main->actExitFileExecute();
      Settle();
      QVERIFY(!main->isVisible());
      QCOMPARE(main->ChildCount(), 0);
    }
  }

  void welcomeValuePersistsAcrossStarts() {
    // Removes the stored value so this start takes the first-run path.
    ClearSettings();
    QVERIFY(!ReadShowWelcome().has_value());
    {
      // First run, nothing stored: the welcome window introduces the program, box ticked.
      // It shows once the main window is on the screen, not while the main window is
      // still being shown (a window manager would then put the main window over it).
      auto main = MakeMain();
      // Made before show(), so the filter is in place for the welcome window's first Show.
      TShowWatch watch(main.get());
      main->show();
      // QTRY_ waits, because the welcome window comes only after the main window is on the screen.
      QTRY_COMPARE(int(main->findChildren<TfrmWelcome*>().size()), 1);
      auto welcomes = main->findChildren<TfrmWelcome*>();
      QTRY_VERIFY(watch.welcomeShown);
      QVERIFY(watch.ownerExposedFirst);
      QVERIFY(welcomes[0]->CheckBox1->isChecked());
      // Unticking stores 0 at once, before the window is closed.
      welcomes[0]->CheckBox1->click();  // untick
      QCOMPARE(ReadShowWelcome(), std::optional<int>(0));
      welcomes[0]->close();
      Settle();
    }
    {
      // Second start: no welcome window. The Help menu still opens one, unticked.
      auto main = MakeMain();
      main->show();
      Settle();
      QVERIFY(main->findChildren<TfrmWelcome*>().isEmpty());
      TfrmWelcome* w1 = main->actShowWelcomeScreenExecute();
      TfrmWelcome* w2 = main->actShowWelcomeScreenExecute();
      // Each Help menu call makes a new welcome window.
      QVERIFY(w1 != w2);
      QVERIFY(!w1->CheckBox1->isChecked());
      w2->close();
      w1->CheckBox1->setChecked(true);
      // w2 was closed with its box unticked; OK on w1 then stores w1's ticked box, so the stored
      // value ends as 1.
      w1->btnOk->click();  // closing stores the box as it is
      Settle();
      QCOMPARE(ReadShowWelcome(), std::optional<int>(1));
    }
    {
      auto main = MakeMain();
      main->show();
      // With 1 stored, the next start shows the welcome window again, ticked.
      QTRY_COMPARE(int(main->findChildren<TfrmWelcome*>().size()), 1);
      auto welcomes = main->findChildren<TfrmWelcome*>();
      QVERIFY(welcomes[0]->CheckBox1->isChecked());
    }
    // A value that is not a number reads as absent: the start goes on.
    QSettings("Tarvelle", "Vistrane").setValue("ShowWelcome", "yes please");
    QVERIFY(!ReadShowWelcome().has_value());
  }

  // Drives the print dialog and checks the range string and copy count that reach the viewer.
  void printDialogRangesReachPrintPagesUnchanged() {
    TTestViewer viewer(10);
    viewer.PreviewIntilize("/tmp/ten.ace");
    // Page 4 is what the Current page choice later prints.
    viewer.GoToPage(4);
    // A machine without printers prints only to a file: give the jobs one.
    QTemporaryDir jobs;
    // Printer() is shared by all tests; Restore's destructor clears the file name even when a
    // failed check returns early.
    Printer().setOutputFileName(jobs.filePath("job.pdf"));
    struct Restore {
      ~Restore() { Printer().setOutputFileName(QString()); }
    } restore;
    TfrmPrintDialog dlg;
    dlg.SetViewer(&viewer);
    // Shows the dialog and clicks Button2, which hands the job to the viewer and hides the dialog.
    auto print = [&] {
      dlg.show();
      dlg.Button2->click();
    };

    dlg.show();
    // The default range covers the whole document, 1 to 10.
    QCOMPARE(dlg.RangeText(), std::string("1-10"));
    dlg.rbAllPages->click();
    dlg.Button2->click();
    QCOMPARE(viewer.lastRange, std::string("1-10"));
    QCOMPARE(viewer.lastCopies, 1);
    QVERIFY(!dlg.isVisible());

    dlg.show();
    dlg.rbCurrentPage->click();
    dlg.Button2->click();
    QCOMPARE(viewer.lastRange, std::string("4"));

    dlg.show();
    dlg.rbPages->click();
    QVERIFY(dlg.edPagerange->isEnabled());
    dlg.edPagerange->setText("1,3,5-7");
    // Triggers the dialog's check of the typed range, as leaving the field would.
    LeaveEdit(dlg.edPagerange);
    // Odd pages of "1,3,5-7": the range expands to 1,3,5,6,7 and the even 6 is dropped, giving
    // "1,3,5,7".
    dlg.cbPrinterRange->setCurrentIndex(2);  // Odd pages
    dlg.SpinEdit1->setValue(3);
    dlg.Button2->click();
    QCOMPARE(viewer.lastRange, std::string("1,3,5,7"));
    QCOMPARE(viewer.lastCopies, 3);

    dlg.show();
    dlg.edPagerange->setText("2-9");
    LeaveEdit(dlg.edPagerange);
    // Even pages of "2-9" keep 2,4,6,8.
    dlg.cbPrinterRange->setCurrentIndex(1);  // Even pages
    dlg.Button2->click();
    QCOMPARE(viewer.lastRange, std::string("2,4,6,8"));

    // The state of the controls stays; an unfiltered list goes through as typed.
    dlg.show();
    QVERIFY(dlg.rbPages->isChecked());
    QCOMPARE(dlg.SpinEdit1->value(), 3);
    dlg.edPagerange->setText("1 - 3, 9");
    LeaveEdit(dlg.edPagerange);
    dlg.cbPrinterRange->setCurrentIndex(0);
    dlg.Button2->click();
    // With no odd or even filter the typed list reaches the viewer unchanged, spaces included.
    QCOMPARE(viewer.lastRange, std::string("1 - 3, 9"));
    // The copies spin box has no practical upper limit.
    QCOMPARE(dlg.SpinEdit1->maximum(), INT_MAX);

    TTestViewer five(5);
    five.PreviewIntilize("/tmp/five.ace");
    dlg.SetViewer(&five);
    dlg.show();
    dlg.rbAllPages->click();
    dlg.cbPrinterRange->setCurrentIndex(1);
    dlg.Button2->click();
    // All pages of a five-page viewer, even only, gives "2,4".
    QCOMPARE(five.lastRange, std::string("2,4"));

    // Even pages of a one-page document: nothing to print, and nothing is printed.
    TTestViewer one(1);
    one.PreviewIntilize("/tmp/one.ace");
    dlg.SetViewer(&one);
    fMessages.texts.clear();
    print();
    // No even page exists, so PrintPages is not called, one message is shown and the dialog stays
    // open; Button3 then closes it.
    QCOMPARE(one.printCalls, 0);
    QCOMPARE(int(fMessages.texts.size()), 1);
    QVERIFY(dlg.isVisible());
    dlg.Button3->click();
  }

  void printPathCollatesCopiesIntoPdf() {
    const QString pdfinfo = QStandardPaths::findExecutable("pdfinfo");
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    // Both poppler tools are needed to read the PDF back; without them the test is skipped.
    if (pdfinfo.isEmpty() || pdftotext.isEmpty()) QSKIP("pdfinfo/pdftotext (poppler-utils) not installed");
    QTemporaryDir dir;
    const QString out = dir.filePath("printed.pdf");
    QPrinter& printer = Printer();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(out);

    TTestViewer viewer(5);
    viewer.PreviewIntilize("/tmp/five.ace");
    viewer.printForReal = true;
    // Two collated copies of pages 2 to 3 give four sheets in the order 2, 3, 2, 3.
    viewer.PrintPages("2-3", 2);
    printer.setOutputFileName(QString());
    // The shared printer goes back to native output so later tests do not write PDFs.
    printer.setOutputFormat(QPrinter::NativeFormat);
    QCOMPARE(viewer.sheetsPrinted, 4);

    QProcess info;
    info.start(pdfinfo, {out});
    QVERIFY(info.waitForFinished(30000));
    QCOMPARE(info.exitCode(), 0);
    QVERIFY2(QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression("Pages:\\s+4\\n")),
             "pdfinfo does not see 4 pages");

    QProcess text;
    text.start(pdftotext, {out, "-"});
    QVERIFY(text.waitForFinished(30000));
    QCOMPARE(text.exitCode(), 0);
    // pdftotext separates pages with form feeds; empty trailing pieces are removed before
    // comparing.
    QStringList pages = QString::fromUtf8(text.readAllStandardOutput()).split('\f');
    while (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
    QStringList trimmed;
    for (const QString& p : pages) trimmed << p.trimmed();
    QCOMPARE(trimmed, QStringList({"Page 2", "Page 3", "Page 2", "Page 3"}));

    // A range that selects nothing opens no job and writes no file.
    const QString none = dir.filePath("none.pdf");
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(none);
    // A reversed range selects no page: sheetsPrinted is 0 for this call and no file is created.
    viewer.PrintPages("5-3", 2);
    printer.setOutputFileName(QString());
    printer.setOutputFormat(QPrinter::NativeFormat);
    QCOMPARE(viewer.sheetsPrinted, 0);
    QVERIFY(!QFile::exists(none));
  }

  void toolbarPrintWithoutPrinters() {
    // The "No Printers Installed" path can only be reached on a machine without printers.
    if (!QPrinterInfo::availablePrinters().isEmpty()) QSKIP("this machine has printers installed");
    auto main = MakeMain();
    TTestViewer* v = Open(*main, "p.ace", 3);
    main->actPrintExecute();
    QCOMPARE(fMessages.texts.back(), std::string("No Printers Installed"));
    QCOMPARE(v->printCalls, 0);
  }

  void saveAsWithoutNameOrEngine() {
    auto main = MakeMain();
    // With no active child nothing is exported and no message appears.
    main->SaveActiveAs(1, "out");  // no child: nothing happens
    QVERIFY(fMessages.texts.empty());
    TTestViewer* v = Open(*main, "s.ace", 2);
    std::string handed;
    // The runner records the name only when it receives the active viewer, so a wrong viewer shows
    // up as "another viewer".
    main->SetExportRunner([&](TfrmViewerBase& viewer, int, const std::string& name) {
      handed = &viewer == v ? name : "another viewer";
      return quill::TpqExportResult{};
    });
    // A blank name is rejected with a message before the runner is reached.
    main->SaveActiveAs(1, "   ");
    QCOMPARE(fMessages.texts.back(), std::string("Unsupported OutPut format"));
    QVERIFY(handed.empty());
    main->SaveActiveAs(1, "/tmp/out name.pdf.x");
    QCOMPARE(handed, std::string("/tmp/out name.pdf.x"));  // passed on as typed
  }

  void windowCommands() {
    auto main = MakeMain();
    // A sized, shown window gives the tiling room to lay the children out.
    main->resize(800, 600);
    main->show();
    Open(*main, "a.ace", 2);
    Open(*main, "b.ace", 2);
    main->TileVertically();
    // Creation order makes subs[0] a.ace and subs[1] b.ace.
    auto subs = main->mdiArea->subWindowList(QMdiArea::CreationOrder);
    // Vertical tiling puts them side by side (same top); horizontal tiling stacks them (same
    // left).
    QCOMPARE(subs[0]->geometry().top(), subs[1]->geometry().top());
    QVERIFY(subs[0]->geometry().left() < subs[1]->geometry().left());
    main->TileHorizontally();
    QCOMPARE(subs[0]->geometry().left(), subs[1]->geometry().left());
    QVERIFY(subs[0]->geometry().top() < subs[1]->geometry().top());
    main->sbMinimizeAllWindowsClick();
    QVERIFY(subs[0]->isMinimized() && subs[1]->isMinimized());
  }

  void helpTopicsOpenByIdentifier() {
    auto main = MakeMain();
    for (const char* topic :
         {"GettingStarted", "Introduction", "Viewingdocumentsandimages", "Printingdocumentsandimages",
          "Savingdocumentsandimagesto", "FormatsVistranecanviewandp", "FormatsVistranecansaveto"})
      QVERIFY2(QFile::exists(HelpTopicFile(topic)), topic);
    main->actGettingStartedExecute();
    QVERIFY(HelpWindow());
    QVERIFY(HelpWindow()->source().toLocalFile().endsWith("/GettingStarted.html"));
    main->actReferencesExecute();
    QVERIFY(HelpWindow()->source().toLocalFile().endsWith("/Introduction.html"));
    QVERIFY(HelpWindow()->toPlainText().contains("Vistrane Reference"));
    QVERIFY(fMessages.texts.empty());
    // An unknown topic returns false and shows one message.
    QVERIFY(!OpenHelpTopic("NoSuchTopic"));
    QCOMPARE(int(fMessages.texts.size()), 1);
    CloseHelp();
    // The help window goes by deferred deletion, so Settle must run before HelpWindow() reads
    // null.
    Settle();
    QVERIFY(!HelpWindow());
  }

  void pageSetupFieldsInPixels() {
    TTestViewer viewer(1);
    // Letter is 612 by 792 points with 36-point margins; at 96 pixels per 72 points that is 816 by
    // 1056 pixels and 48-pixel margins.
    viewer.ApplyPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(36, 36, 36, 36),
                                       QPageLayout::Point));
    QCOMPARE(viewer.MarginLeftPx(), 48.0);
    QCOMPARE(viewer.MarginBottomPx(), 48.0);
    QCOMPARE(viewer.PageWidthPx(), 816.0);
    QCOMPARE(viewer.PageHeightPx(), 1056.0);
  }
};

// QTEST_MAIN builds the application object and runs every private slot in order.
QTEST_MAIN(TestViewerApp)
#include "test_gui.moc"
