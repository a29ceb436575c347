// The engines' setup dialogs on the offscreen platform: what they show, what OK stores and
// Cancel leaves, their validation messages, and an encrypted Save As through the main window.
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "dialogs/pqGfxDlg.h"
#include "dialogs/pqHTMLEngDlg.h"
#include "dialogs/pqPDFEngDlg.h"
#include "dialogs/pqRTFEngDlg.h"
#include "dialogs/pqSetupDialogs.h"
#include "dialogs/pqSpdDlg.h"
#include "dialogs/pqTXTEngDlg.h"
#include "documents/pqOutputFormats.h"
#include "images/pqJPEGEng.h"
#include "images/pqPNGEng.h"
#include "images/pqTXTEng.h"
#include "markup/pqHTMLEng.h"
#include "markup/pqRTFEng.h"
#include "pdf/pqPDFEng.h"
#include "platform/Hooks.h"
#include "sheets/pqLotusEng.h"
#include "sheets/pqXLSEng.h"
#include "viewer/Main.h"
#include "viewer/pqAppHooks.h"

using namespace quill;
namespace fs = std::filesystem;

namespace {

// Runs f on the next modal widget once it is showing (message boxes and dialogs opened by
// the code under test run their own loops).
void OnNextModal(std::function<void(QWidget*)> f) {
  // The closure holds a shared pointer to itself, so each rescheduled timer shot can call the same
  // function again after the caller's stack frame is gone.
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [f, poll]() {
    // The check polls because a modal appears only after the code under test enters its own event
    // loop. Testing isVisible skips a dialog that has been built but not yet shown.
    if (QWidget* w = QApplication::activeModalWidget(); w && w->isVisible()) {
      // f runs inside the modal's own event loop, so closing the widget here lets the blocked call
      // return, such as BeginDoc, Apply or StoreToEngine.
      f(w);
      *poll = nullptr;  // drop the self-reference
      // Polling ends after the first visible modal, so one OnNextModal call handles at most one
      // modal. Each further modal needs its own call.
      return;
    }
    // While no visible modal exists, the check is retried every 10 ms.
    QTimer::singleShot(10, *poll);
  };
  // A zero-delay shot means the first check runs only when an event loop spins. That lets the
  // caller arm this handler first and then make the call that opens the modal.
  QTimer::singleShot(0, *poll);
}

// Closes the next message box and keeps its text.
void AnswerNextMessage(QString* text) {
  // Only a QMessageBox is answered. If the next modal is some other widget it is left open, yet
  // polling still stops, because f has been called once.
  OnNextModal([text](QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      // text may be null when the caller only needs the box closed.
      if (text) *text = box->text();
      // accept() ends the box's exec, so the code that showed the message goes on and returns its
      // result.
      box->accept();
    }
  });
}

// Looks up a control by its object name rather than by a public member, at any depth below dlg.
template <class T>
T* Child(QWidget* dlg, const char* name) {
  T* w = dlg->findChild<T*>(name);
  // A missing control is logged with its name, so a renamed objectName shows up in the test
  // output.
  if (!w) qWarning("no control %s", name);
  return w;
}

// findData returns -1 when no item carries that data, and setCurrentIndex(-1) clears the
// selection. A misspelt value therefore leaves the combo with no current item instead of failing
// here.
void SelectData(QComboBox* c, const char* value) { c->setCurrentIndex(c->findData(QString(value))); }

// Joins the described settings with the page range into one string. One comparison then covers
// both, and a failure message can print the whole state.
std::string Snapshot(TpqCustomDocumentEngine& e) { return DescribeSettings(e) + "|pages=" + e.PagesToRender(); }

// A small picture file for the background pages.
QString MakePicture(const QString& path) {
  // Any small valid image will do. QImage::save picks the file format from the path's suffix.
  QImage img(40, 30, QImage::Format_RGB32);
  img.fill(Qt::darkCyan);
  img.save(path);
  // Returns the path so a call can be nested where a file name is expected.
  return path;
}

// Whether a reader is there; on CI a missing one fails (scripts/install-deps.sh lists it).
bool HaveReader(const char* tool) {
  // command -v exits with 0 only when the tool is found on PATH; its output is discarded.
  if (QProcess::execute("sh", {"-c", QString("command -v %1 >/dev/null").arg(tool)}) == 0) return true;
  // With CI=true a missing tool aborts the whole run through qFatal, so a CI machine without it
  // cannot pass by skipping. Elsewhere the caller decides to skip.
  if (qgetenv("CI") == "true") qFatal("%s is not installed (scripts/install-deps.sh lists its package)", tool);
  return false;
}

}  // namespace

// QtTest runs each private slot as a test: initTestCase first, then the tests in declaration
// order, then cleanupTestCase.
class TestSetupDialogs : public QObject {
  Q_OBJECT

private:
  // One temporary folder is shared by all tests and is removed with the object. Tests keep apart
  // by using distinct base names inside it.
  QTemporaryDir fDir;

private slots:
  void initTestCase() {
    // A failed check in initTestCase stops the whole test case, so no test runs without the
    // folder.
    QVERIFY(fDir.isValid());
    // The main window remembers the files it opened: in the temporary folder, not the user's.
    QStandardPaths::setTestModeEnabled(true);
    // Native user-scope settings are written under the temporary folder, so recent-file lists from
    // the main window do not reach the user's files.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, fDir.path());
    // Registers the dialog hooks that make BeginDoc show a setup dialog. cleanupTestCase resets
    // them, and the report test reinstalls them after replacing them.
    InstallSetupDialogs();
  }
  // Clears every hook registered during the run.
  void cleanupTestCase() { vcl::ResetHooks(); }

  // Every output format has its dialog, under its title, starting with the shared tabs; OK
  // without a change stores exactly what the engine had.
  void everyFormatHasItsDialogAndOkUnchangedKeepsEverySetting() {
    // Keyed by each format's first name. at() throws for a format missing here, so adding an
    // output format fails this test until its title is listed.
    const std::map<std::string, QString> titles = {
        {"pdf", "PDF Engine Setup"},  {"html", "HTML Engine Setup"},       {"xhtml", "XHTML Engine Setup"},
        {"svg", "SVG Engine Setup"},  {"txt", "Text Engine Setup"},        {"xls", "Excel Engine Setup"},
        {"dif", "DIF Engine Setup"},  {"wb1", "Quattro Pro Engine Setup"}, {"wk2", "Lotus Engine Setup"},
        {"slk", "SYLK Engine Setup"}, {"png", "PNG Engine Setup"},         {"tif", "TIFF Engine Setup"},
        {"bmp", "BMP Engine Setup"},  {"jpg", "JPEG Engine Setup"},        {"emf", "EMF Engine Setup"},
        {"wmf", "WMF Engine Setup"},  {"gif", "GIF Engine Setup"},         {"rtf", "RTF Engine Setup"}};
    for (const TpqOutputFormat& f : OutputFormats()) {
      const std::string name = f.Names.front();
      std::unique_ptr<TpqCustomDocumentEngine> engine = f.Create();
      // A non-empty range is set so the test can see LoadFromEngine select the Pages button and
      // fill its edit, and OK write the same range back.
      engine->SetPagesToRender("2,4-5");
      std::unique_ptr<TpqDocumentDlg> dlg = CreateSetupDialog(*engine);
      QVERIFY2(dlg, name.c_str());
      QCOMPARE(dlg->windowTitle(), titles.at(name));
      // remove('&') drops the mnemonic marker, so "&Preferences" compares equal to "Preferences".
      QCOMPARE(dlg->pcDocument->tabText(0).remove('&'), QString("Preferences"));
      QCOMPARE(dlg->pcDocument->tabText(1).remove('&'), QString("Content"));
      QCOMPARE(dlg->pcDocument->tabText(2).remove('&'), QString("Background"));
      // findText returns -1 when no item has that text, so "Custom" must not be offered by any
      // dialog.
      QCOMPARE(dlg->cbImagePixelFormat->findText("Custom"), -1);
      // Taken before LoadFromEngine, so a change caused by loading alone would also show up as a
      // difference.
      const std::string before = Snapshot(*engine);
      dlg->LoadFromEngine();
      QVERIFY(dlg->rbtnPages->isChecked());
      QCOMPARE(dlg->edPages->text(), QString("2,4-5"));
      // StoreToEngine returns false when validation fails; untouched controls must pass validation
      // for every format.
      QVERIFY2(dlg->StoreToEngine(), name.c_str());
      const std::string after = Snapshot(*engine);
      // The failure message carries both snapshots so the changed setting can be found by eye.
      QVERIFY2(after == before, (name + "\n" + before + "\n---\n" + after).c_str());
    }
  }

  void pdfDialogShowsTheEngineAndOkStoresTheChanges() {
    TpqPDFEngine pdf;
    // Each string sets one engine property by its dotted path.
    ApplySettings(pdf, {"EmbedTrueTypeFonts=etfSubset", "Compression.Level=clFastest", "Encryption.Enabled=true",
                        "Encryption.Level=el40bit", "DocInfo.Title=Quarterly", "ViewerPreferences.HideToolBar=true",
                        "ViewerPreferences.PresentationMode.TransitionEffect=teDissolve",
                        "ViewerPreferences.PresentationMode.Duration=4", "Preferences.OpenAfterCreate=false"});
    pdf.Encryption().SetOwnerPassword("boss");
    pdf.SetPagesToRender("3");
    TpqPDFEngineDlg dlg(pdf);
    dlg.LoadFromEngine();
    QVERIFY(dlg.rbEmbedSubset->isChecked());
    QCOMPARE(dlg.cbCompressionLevel->currentData().toString(), QString("clFastest"));
    QVERIFY(dlg.chkEncrypt->isChecked());
    QCOMPARE(dlg.cbEncryptionLevel->currentText(), QString("40 Bit"));
    QCOMPARE(dlg.edOwnerPassword->text(), QString("boss"));
    // The owner password is masked even though its loaded value is readable through text().
    QCOMPARE(dlg.edOwnerPassword->echoMode(), QLineEdit::Password);
    QCOMPARE(dlg.edTitle->text(), QString("Quarterly"));
    QVERIFY(Child<QCheckBox>(&dlg, "chkHideToolBar")->isChecked());
    QVERIFY(!dlg.chkOpenAfterCreate->isChecked());
    // Duration is editable here because a transition effect is chosen. Choosing teNone below
    // disables it at once, before OK.
    QVERIFY(dlg.edDuration->isEnabled());
    QCOMPARE(dlg.edDuration->text(), QString("4"));
    // At 40 bit the four 128-bit permissions cannot be changed.
    for (int p : {AllowAnnotation, AllowAccessibility, AllowDocAssembly, AllowHighResPrint})
      QVERIFY(!dlg.chkPermission[p]->isEnabled());
    // AllowPrint is not among the four 128-bit permissions, so it stays editable at 40 bit.
    QVERIFY(dlg.chkPermission[AllowPrint]->isEnabled());

    dlg.rbEmbedFull->setChecked(true);
    SelectData(dlg.cbCompressionLevel, "clNormal");
    SelectData(dlg.cbTransitionEffect, "teNone");
    QVERIFY(!dlg.edDuration->isEnabled());
    dlg.edTitle->setText("Annual");
    dlg.chkPermission[AllowPrint]->setChecked(false);
    // click() emits clicked as well as toggled, as a user's click would. The page edit is expected
    // to be emptied as a result.
    dlg.rbtnAll->click();
    QVERIFY(dlg.edPages->text().isEmpty());
    QVERIFY(dlg.StoreToEngine());
    QCOMPARE(int(pdf.PDFPreferences().EmbedTrueTypeFonts()), int(etfFull));
    QCOMPARE(int(pdf.Compression().Level()), int(clNormal));
    QCOMPARE(int(pdf.ViewerPreferences().PresentationMode().TransitionEffect()), int(teNone));
    // The disabled duration edit is not stored, so the engine keeps its loaded 4 even though no
    // transition is chosen now.
    QCOMPARE(pdf.ViewerPreferences().PresentationMode().Duration(), 4);  // disabled: kept
    QCOMPARE(pdf.DocInfo().Title(), std::string("Annual"));
    QVERIFY(!pdf.Encryption().UserPermissions().Contains(AllowPrint));
    // With All pages selected, the engine's page range is stored as empty.
    QVERIFY(pdf.PagesToRender().empty());
  }

  // From 128 to 40 bit the four 128-bit permissions are disabled and OK keeps them.
  void pdfLevelSwitchKeepsTheFourPermissions() {
    TpqPDFEngine pdf;
    pdf.Encryption().SetEnabled(true);
    // The level is left at the engine's default, and the next check relies on that default keeping
    // the 128-bit permissions editable.
    pdf.Encryption().SetUserPermissions({AllowPrint, AllowAnnotation});
    TpqPDFEngineDlg dlg(pdf);
    dlg.LoadFromEngine();
    QVERIFY(dlg.chkPermission[AllowAnnotation]->isEnabled());
    // Two of the four boxes are changed while still enabled: Annotation is cleared and
    // HighResPrint is set.
    dlg.chkPermission[AllowAnnotation]->setChecked(false);
    dlg.chkPermission[AllowHighResPrint]->setChecked(true);
    // Switching to 40 bit disables the four boxes immediately, with the edits made above still in
    // them.
    SelectData(dlg.cbEncryptionLevel, "el40bit");
    for (int p : {AllowAnnotation, AllowAccessibility, AllowDocAssembly, AllowHighResPrint})
      QVERIFY(!dlg.chkPermission[p]->isEnabled());
    // Disabled boxes are not stored. Annotation therefore stays in the permission set and
    // HighResPrint stays out, despite what the boxes show.
    QVERIFY(dlg.StoreToEngine());
    QCOMPARE(int(pdf.Encryption().Level()), int(el40bit));
    QVERIFY(pdf.Encryption().UserPermissions().Contains(AllowAnnotation));
    QVERIFY(!pdf.Encryption().UserPermissions().Contains(AllowHighResPrint));
  }

  void pdfPasswordsMustBeConfirmed() {
    // Each case holds one mismatch and the message it must produce.
    struct Case {
      const char *owner, *confirmOwner, *user, *confirmUser, *message;
    };
    // The second case differs only in letter case ("Open" and "open"), so the comparison must be
    // case-sensitive.
    const Case cases[] = {
        {"abc", "abd", "", "", "The Owner Passwords do not match.\nPlease re-enter."},
        {"abc", "abc", "Open", "open", "The User Passwords do not match.\nPlease re-enter."},
    };
    for (const Case& c : cases) {
      TpqPDFEngine pdf;
      TpqPDFEngineDlg dlg(pdf);
      dlg.LoadFromEngine();
      // Encryption is turned on because confirmations are checked only then, as the last step of
      // this test shows.
      dlg.chkEncrypt->setChecked(true);
      dlg.edOwnerPassword->setText(c.owner);
      dlg.edConfirmOwnerPassword->setText(c.confirmOwner);
      dlg.edUserPassword->setText(c.user);
      dlg.edConfirmUserPassword->setText(c.confirmUser);
      QString shown;
      // Armed before StoreToEngine, which opens the message box modally and blocks until it is
      // answered.
      AnswerNextMessage(&shown);
      QVERIFY(!dlg.StoreToEngine());
      QCOMPARE(shown, QString(c.message));
      // Nothing is stored on failure: encryption stays off and the owner password stays empty,
      // although both were set in the dialog.
      QVERIFY(!pdf.Encryption().Enabled());
      QVERIFY(pdf.Encryption().OwnerPassword().empty());
    }
    // Without encryption the confirmations are not asked for.
    TpqPDFEngine pdf;
    TpqPDFEngineDlg dlg(pdf);
    dlg.LoadFromEngine();
    // Only the confirmation is filled in; with encryption off, the mismatch is not reported.
    dlg.edConfirmOwnerPassword->setText("x");
    QVERIFY(dlg.StoreToEngine());
  }

  // Cancel after changing controls: the engine is as it was, BeginDoc is cancelled and no
  // file is written.
  void cancelChangesNothingAndWritesNothing() {
    // The base name has no extension; engines add their own, hence the "cancelled*" pattern when
    // listing the folder.
    const QString base = fDir.filePath("cancelled");
    std::vector<std::unique_ptr<TpqCustomDocumentEngine>> engines;
    engines.push_back(std::make_unique<TpqPDFEngine>());
    engines.push_back(std::make_unique<TpqHTMLEngine>());
    engines.push_back(std::make_unique<TpqExcelEngine>());
    engines.push_back(std::make_unique<TpqPNGEngine>());
    engines.push_back(std::make_unique<TpqTextEngine>());
    engines.push_back(std::make_unique<TpqRTFEngine>());
    for (auto& engine : engines) {
      engine->SetFileName(base.toStdString());
      // With this preference set, BeginDoc shows the engine's setup dialog modally before the
      // document starts.
      engine->Preferences().SetShowSetupDialog(true);
      const std::string before = Snapshot(*engine);
      // The handler changes every kind of control, so any value that leaks through Cancel changes
      // the snapshot.
      OnNextModal([](QWidget* w) {
        auto* dlg = qobject_cast<TpqDocumentDlg*>(w);
        // A failing QVERIFY inside the lambda returns only from the lambda. The test is still
        // marked failed, but the outer loop goes on.
        QVERIFY(dlg);
        dlg->chkOpenAfterCreate->toggle();
        dlg->chkText->toggle();
        dlg->edTitle->setText("changed");
        dlg->rbtnPages->setChecked(true);
        dlg->edPages->setText("9");
        // Every check box is toggled and every line edit is set to "7", including controls only
        // the specific dialog class adds. "7" parses wherever a number is expected.
        for (QCheckBox* c : dlg->findChildren<QCheckBox*>()) c->toggle();
        for (QLineEdit* e : dlg->findChildren<QLineEdit*>()) e->setText("7");
        // Toggling check boxes never reaches radio buttons, so the RTF encoding choice is changed
        // explicitly.
        if (auto* rtf = qobject_cast<TpqRTFEngineDlg*>(dlg)) rtf->rbEaseOfEditing->setChecked(true);
        // The mouse click goes through the button's normal click path, as a user's would.
        QTest::mouseClick(dlg->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
      });
      // BeginDoc blocks inside the dialog and returns after Cancel.
      engine->BeginDoc();
      QCOMPARE(int(engine->Status()), int(esCancelled));
      // Drawing and EndDoc after a cancelled BeginDoc must be accepted without writing anything.
      engine->TextOut(1, 1, "text");
      engine->EndDoc();
      QCOMPARE(Snapshot(*engine), before);
      QVERIFY(engine->CreatedFiles().empty());
      // The folder itself is checked as well as the engine's list, in case a file is created but
      // not recorded.
      QVERIFY(QDir(fDir.path()).entryList({"cancelled*"}).isEmpty());
    }
  }

  void htmlDialogRulesAndStores() {
    TpqHTMLEngine html;
    html.HTMLPreferences().SetSingleFile(true);
    // The navigator settings are plain public fields, set without an accessor.
    html.Navigator().UseTextLinks = false;
    TpqHTMLEngineDlg dlg(html);
    dlg.LoadFromEngine();
    QVERIFY(dlg.chkSingleFile->isChecked());
    // UseTextLinks false is shown as the graphic-links radio button.
    QVERIFY(dlg.rbtnGraphicLinks->isChecked());
    // Single File enables "Page End Lines" and disables "Show Navigator", and the reverse.
    QVERIFY(dlg.chkPageEndLines->isEnabled());
    QVERIFY(!dlg.chkShowNavigator->isEnabled());
    // Clearing Single File swaps the two enabled states at once, without waiting for OK.
    dlg.chkSingleFile->setChecked(false);
    QVERIFY(!dlg.chkPageEndLines->isEnabled());
    QVERIFY(dlg.chkShowNavigator->isEnabled());
    dlg.chkShowNavigator->setChecked(false);
    Child<QLineEdit>(&dlg, "edLinkTextNext")->setText(">");
    SelectData(Child<QComboBox>(&dlg, "cbNavigatorPosition"), "npTopLeft");
    dlg.rbtnTextLinks->setChecked(true);
    QFont f("Liberation Serif", 14);
    f.setBold(true);
    // The font chosen through the sample panel is what OK stores as the document's default font.
    dlg.pnlDefaultFont->SetSampleFont(f);
    QVERIFY(dlg.StoreToEngine());
    QVERIFY(!html.HTMLPreferences().SingleFile());
    // The navigator is stored as disabled because its box was unchecked after it became enabled.
    QVERIFY(!html.Navigator().Enabled);
    QCOMPARE(html.Navigator().LinkTextNext, std::string(">"));
    QCOMPARE(int(html.Navigator().NavigatorPosition), int(npTopLeft));
    QVERIFY(html.Navigator().UseTextLinks);
    // The default document font the user chose is applied.
    QCOMPARE(html.DefaultFont().Name(), std::string("Liberation Serif"));
    QCOMPARE(html.DefaultFont().Size(), 14);
    QVERIFY(html.DefaultFont().Bold());
  }

  void rtfDialogShowsTheEngineAndOkStoresTheChanges() {
    TpqRTFEngine rtf;
    ApplySettings(
        rtf, {"Preferences.GraphicDataInBinary=true", "DocumentEncodingType=etEaseOfEditing",
              "BackgroundImageDisplayType=dtTopLeft", "DocInfo.Title=Minutes", "Preferences.ActiveHyperLinks=false"});
    // A picture is loaded before the dialog is built, so the background controls start enabled.
    rtf.BackgroundImage().LoadFromFile(MakePicture(fDir.filePath("backdrop.png")).toStdString());
    TpqRTFEngineDlg dlg(rtf);
    dlg.LoadFromEngine();
    // Both options sit on the Preferences tab, with mnemonics and tool tips.
    for (QWidget* w : {static_cast<QWidget*>(dlg.chkGraphicDataInBinary), static_cast<QWidget*>(dlg.rgEncodingType)})
      QVERIFY(dlg.tabPreferences()->isAncestorOf(w));
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(dlg.chkGraphicDataInBinary),
                               static_cast<QAbstractButton*>(dlg.rbPositionalAccuracy),
                               static_cast<QAbstractButton*>(dlg.rbEaseOfEditing)}) {
      // An '&' in a button's text marks its mnemonic key.
      QVERIFY2(b->text().contains('&'), qPrintable(b->text()));
      QVERIFY2(!b->toolTip().isEmpty(), qPrintable(b->text()));
    }
    QCOMPARE(dlg.rgEncodingType->title(), QString("Encoding Type"));
    QCOMPARE(dlg.rbPositionalAccuracy->text().remove('&'), QString("Positional Accuracy"));
    QCOMPARE(dlg.rbEaseOfEditing->text().remove('&'), QString("Ease Of Editing"));
    QVERIFY(dlg.chkGraphicDataInBinary->isChecked());
    QVERIFY(dlg.rbEaseOfEditing->isChecked());
    QVERIFY(!dlg.rbPositionalAccuracy->isChecked());
    QVERIFY(!dlg.chkActiveHyperLinks->isChecked());
    QCOMPARE(dlg.edTitle->text(), QString("Minutes"));
    QCOMPARE(dlg.cbBackgroundDisplayType->currentData().toString(), QString("dtTopLeft"));
    QVERIFY(dlg.cbBackgroundDisplayType->isEnabled());
    QVERIFY(dlg.btnClearImage->isEnabled());
    // The engine draws no background colour, so the dialog offers none.
    QVERIFY(!dlg.shpBackgroundColor->isEnabled());

    dlg.chkGraphicDataInBinary->setChecked(false);
    // click() selects Positional Accuracy and clears Ease Of Editing in the same radio group, as a
    // user's click would.
    dlg.rbPositionalAccuracy->click();
    SelectData(dlg.cbBackgroundDisplayType, "dtBottomRight");
    dlg.edTitle->setText("Agenda");
    QVERIFY(dlg.StoreToEngine());
    QVERIFY(!rtf.RTFPreferences().GraphicDataInBinary());
    QCOMPARE(int(rtf.DocumentEncodingType()), int(etPositionalAccuracy));
    QCOMPARE(int(rtf.BackgroundImageDisplayType()), int(dtBottomRight));
    QCOMPARE(rtf.DocInfo().Title(), std::string("Agenda"));
    // Storing other settings leaves the engine's background picture in place.
    QVERIFY(!rtf.BackgroundImage().Empty());
    // And back: a second showing loads what the first stored.
    dlg.LoadFromEngine();
    QVERIFY(dlg.rbPositionalAccuracy->isChecked());
    dlg.rbEaseOfEditing->click();
    dlg.chkGraphicDataInBinary->setChecked(true);
    QVERIFY(dlg.StoreToEngine());
    QCOMPARE(int(rtf.DocumentEncodingType()), int(etEaseOfEditing));
    QVERIFY(rtf.RTFPreferences().GraphicDataInBinary());
  }

  // The engine cannot tile a background picture: OK says so in the engine's words, keeps the
  // dialog open and stores nothing, the picture included.
  void rtfDialogRefusesATiledBackground() {
    TpqRTFEngine rtf;
    // The snapshot is taken from a fresh engine, before any dialog exists.
    const std::string before = Snapshot(rtf);
    TpqRTFEngineDlg dlg(rtf);
    dlg.LoadFromEngine();
    // The display type can be chosen only once a picture is loaded.
    QVERIFY(!dlg.cbBackgroundDisplayType->isEnabled());  // no picture yet
    QVERIFY(dlg.LoadBackgroundImage(MakePicture(fDir.filePath("tile.png"))));
    QVERIFY(dlg.cbBackgroundDisplayType->isEnabled());
    // The title is changed so the test can show that fields stored before the display type are put
    // back as well.
    dlg.edTitle->setText("stored before the display type");
    SelectData(dlg.cbBackgroundDisplayType, "dtTile");
    QString shown;
    AnswerNextMessage(&shown);
    // Apply stores the settings as OK would but leaves the dialog open; it returns false when a
    // setting is refused.
    QVERIFY(!dlg.Apply());
    QCOMPARE(shown, QString("The RTF Engine does not support Tile display type"));
    // LastMessage keeps the text of the last message box the dialog showed.
    QCOMPARE(dlg.LastMessage(), shown);
    QCOMPARE(Snapshot(rtf), before);
    // The picture loaded into the dialog did not reach the engine either.
    QVERIFY(rtf.BackgroundImage().Empty());
    // A display type the engine accepts lets Apply store both the type and the picture.
    SelectData(dlg.cbBackgroundDisplayType, "dtCenterRight");
    QVERIFY(dlg.Apply());
    QCOMPARE(int(rtf.BackgroundImageDisplayType()), int(dtCenterRight));
    QVERIFY(!rtf.BackgroundImage().Empty());
  }

  // One SetupDialog component serves several engines: BeginDoc shows the dialog of the
  // engine's class; OK stores (an "Ease Of Editing" RTF that LibreOffice reads), Cancel
  // gives up with no file; the component's engine is cleared after each showing.
  void setupDialogComponentServesSeveralEngines() {
    auto component = std::make_unique<TpqSetupDialogComponent>();
    // The component has no engine yet, so it returns mrCancel. No handler is armed, so a dialog
    // shown here would block the test.
    QCOMPARE(component->ShowModal(), int(mrCancel));  // no engine: nothing to set up
    TpqRTFEngine rtf;
    TpqPDFEngine pdf;
    const QString rtfBase = fDir.filePath("through-component"), pdfBase = fDir.filePath("component-cancelled");
    rtf.SetFileName(rtfBase.toStdString());
    pdf.SetFileName(pdfBase.toStdString());
    for (TpqCustomDocumentEngine* e :
         {static_cast<TpqCustomDocumentEngine*>(&rtf), static_cast<TpqCustomDocumentEngine*>(&pdf)}) {
      // Both engines point at the same component, which must pick the dialog class for whichever
      // engine calls it.
      e->SetSetupDialog(component.get());
      e->Preferences().SetShowSetupDialog(true);
      // With pixel units, the TextOut coordinates below are in pixels.
      e->SetMeasurementUnit(muPixels);
    }

    bool shown = false;
    TpqCustomDocumentEngine* engineWhileShown = nullptr;
    OnNextModal([&](QWidget* w) {
      auto* dlg = qobject_cast<TpqRTFEngineDlg*>(w);
      QVERIFY(dlg);
      shown = true;
      // The component's Engine is read while the dialog is showing, to compare with the value
      // after BeginDoc returns.
      engineWhileShown = component->Engine;
      dlg->rbEaseOfEditing->click();
      dlg->chkOpenAfterCreate->setChecked(false);
      dlg->edTitle->setText("Through the component");
      // OK closes the dialog and stores its settings before BeginDoc goes on.
      QTest::mouseClick(dlg->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
    });
    rtf.BeginDoc();
    QVERIFY(shown);
    QCOMPARE(engineWhileShown, static_cast<TpqCustomDocumentEngine*>(&rtf));
    // After the showing, the component no longer refers to the engine.
    QVERIFY(component->Engine == nullptr);
    // After OK the engine is busy, with the document open for drawing.
    QCOMPARE(int(rtf.Status()), int(esBusy));
    QCOMPARE(int(rtf.DocumentEncodingType()), int(etEaseOfEditing));
    QCOMPARE(rtf.DocInfo().Title(), std::string("Through the component"));
    // These words are looked for in LibreOffice's PDF output further down.
    const QStringList words = {"Quarterly", "figures", "North", "1250", "South", "980", "Signed"};
    // Two rows at y 130 and 160, each with texts at x 96 and x 300. Each row should become one
    // line of text with a tab stop between its cells.
    rtf.TextOut(96, 96, "Quarterly figures");
    rtf.TextOut(96, 130, "North");
    rtf.TextOut(300, 130, "1250");
    rtf.TextOut(96, 160, "South");
    rtf.TextOut(300, 160, "980");
    // "Signed" goes on a second page and is later looked for on the second PDF page only.
    rtf.NewPage();
    rtf.TextOut(96, 96, "Signed");
    rtf.EndDoc();
    // The engine added ".rtf" to the base name.
    const QString rtfFile = rtfBase + ".rtf";
    QFile f(rtfFile);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray body = f.readAll();
    f.close();
    // Lines of tab-separated cells, not a frame a text.
    QVERIFY(body.contains("{\\tab"));
    QVERIFY(body.contains("\\tx"));
    QVERIFY(!body.contains("\\overlay{"));

    // A second handler is armed only now, after the first one has run, so each handler meets its
    // own dialog.
    OnNextModal([&](QWidget* w) {
      auto* dlg = qobject_cast<TpqPDFEngineDlg*>(w);
      QVERIFY(dlg);
      engineWhileShown = component->Engine;
      // The title is edited and then cancelled, so it must not reach the engine.
      dlg->edTitle->setText("never stored");
      QTest::mouseClick(dlg->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    });
    pdf.BeginDoc();
    QCOMPARE(engineWhileShown, static_cast<TpqCustomDocumentEngine*>(&pdf));
    QVERIFY(component->Engine == nullptr);
    // Cancel leaves the engine cancelled, and the drawing and EndDoc that follow write no file.
    QCOMPARE(int(pdf.Status()), int(esCancelled));
    pdf.TextOut(96, 96, "text");
    pdf.EndDoc();
    QVERIFY(pdf.CreatedFiles().empty());
    QVERIFY(!QFile::exists(pdfBase + ".pdf"));
    QVERIFY(pdf.DocInfo().Title().empty());

    // Freed, the component lets go of both engines.
    component.reset();
    QVERIFY(rtf.SetupDialog() == nullptr);
    QVERIFY(pdf.SetupDialog() == nullptr);

    // The lines are placed at their height, which a word processor's plain-text export
    // leaves out: LibreOffice prints the document to PDF and pdftotext reads it back.
    if (!HaveReader("soffice") || !HaveReader("pdftotext")) QSKIP("LibreOffice or poppler is not installed");
    const QString out = fDir.filePath("lo");
    QProcess lo;
    lo.setProcessChannelMode(QProcess::MergedChannels);
    // The -env:UserInstallation option gives LibreOffice a profile folder named with this process
    // id, keeping it apart from other profiles. --convert-to writes through.pdf into out.
    lo.start("soffice",
             {"--headless", "--norestore",
              QString("-env:UserInstallation=file:///tmp/lo-dialogs-%1").arg(QCoreApplication::applicationPid()),
              "--convert-to", "pdf", "--outdir", out, rtfFile});
    // Up to three minutes is allowed, because creating a new profile slows LibreOffice's first
    // start.
    QVERIFY(lo.waitForFinished(180000));
    const QString pdfFile = out + "/through-component.pdf";
    // The failure message shows LibreOffice's merged output.
    QVERIFY2(QFile::exists(pdfFile), qPrintable(QString::fromUtf8(lo.readAll())));
    QProcess text;
    // -layout keeps the physical placement of the text, so a row's cells stay on one output line.
    // "-" sends the text to standard output.
    text.start("pdftotext", {"-layout", pdfFile, "-"});
    QVERIFY(text.waitForFinished(60000));
    // pdftotext ends each page with a form feed. SkipEmptyParts drops the empty piece after the
    // last one.
    const QStringList pages = QString::fromUtf8(text.readAllStandardOutput()).split('\f', Qt::SkipEmptyParts);
    QVERIFY2(pages.size() >= 2, qPrintable(pages.join("<page>")));
    for (const QString& w : words)
      QVERIFY2(pages[w == "Signed" ? 1 : 0].contains(w), qPrintable(w + " missing from:\n" + pages.join("<page>")));
    // A line's texts stay on one line, in order.
    QVERIFY2(pages[0].contains(QRegularExpression("North\\s+1250")), qPrintable(pages[0]));
    QVERIFY2(pages[0].contains(QRegularExpression("South\\s+980")), qPrintable(pages[0]));
  }

  void spreadsheetDialogsStoreFormattingAndReportBadNumbers() {
    TpqExcelEngine xls;
    xls.Formatting().ScaleX = 1.5f;
    xls.ExcelPreferences().SetPagesPerWorksheet(3);
    TpqExcelEngineDlg dlg(xls);
    dlg.LoadFromEngine();
    QCOMPARE(dlg.edScaleX->text(), QString("1.5"));
    QCOMPARE(Child<QLineEdit>(&dlg, "edPagesPerWorksheet")->text(), QString("3"));
    dlg.edScaleY->setText("2.25");
    // The items are copied before the Text box is toggled, so the rollback and the later flip can
    // both be checked against them.
    const TpqItemsToRender items = xls.ItemsToRender();
    dlg.chkText->toggle();
    // A non-numeric column spacing makes Apply fail on that field.
    dlg.edColumnSpacing->setText("two");
    QString shown;
    AnswerNextMessage(&shown);
    QVERIFY(!dlg.Apply());
    // The message names the rejected setting by its dotted path.
    QVERIFY2(shown.contains("Formatting.ColumnSpacing"), qPrintable(shown));
    // Nothing is half-stored: the fields before the bad one are put back too.
    QCOMPARE(xls.Formatting().ColumnSpacing(), -1);
    // ScaleY, stored before the bad field, is put back to the engine's 1.0 instead of keeping
    // 2.25.
    QCOMPARE(xls.Formatting().ScaleY, 1.0f);
    QVERIFY(xls.ItemsToRender() == items);
    dlg.edColumnSpacing->setText("2");
    QVERIFY(dlg.StoreToEngine());
    QCOMPARE(xls.Formatting().ScaleY, 2.25f);
    QCOMPARE(xls.Formatting().ColumnSpacing(), 2);
    // Once Apply succeeds, the Text item is flipped relative to the copy taken before the toggle.
    QCOMPARE(xls.ItemsToRender().Contains(irText), !items.Contains(irText));

    // Lotus shows the items but does not store them.
    TpqLotusEngine lotus;
    TpqLotusEngineDlg ldlg(lotus);
    ldlg.LoadFromEngine();
    // The Lotus dialog ignores the cleared Text box on OK but stores the row spacing.
    ldlg.chkText->setChecked(false);
    ldlg.edRowSpacing->setText("1");
    QVERIFY(ldlg.StoreToEngine());
    QVERIFY(lotus.ItemsToRender().Contains(irText));
    QCOMPARE(lotus.Formatting().RowSpacing(), 1);
  }

  void pictureAndTextDialogsStoreTheirOwnSettings() {
    TpqJPEGEngine jpeg;
    TpqJPEGEngineDlg jdlg(jpeg);
    jdlg.LoadFromEngine();
    Child<QLineEdit>(&jdlg, "edQuality")->setText("40");
    Child<QCheckBox>(&jdlg, "chkProgressiveEncoding")->setChecked(true);
    SelectData(jdlg.cbPixelFormat, "pf8bit");
    jdlg.chkMonochrome->setChecked(true);
    // A scale of 0 is rejected by validation.
    jdlg.edScaleX->setText("0");
    QString shown;
    AnswerNextMessage(&shown);
    QVERIFY(!jdlg.StoreToEngine());
    // The message names ScaleX.
    QVERIFY2(shown.contains("ScaleX"), qPrintable(shown));
    jdlg.edScaleX->setText("2");
    QVERIFY(jdlg.StoreToEngine());
    QCOMPARE(int(jpeg.Quality()), 40);
    QVERIFY(jpeg.ProgressiveEncoding());
    QCOMPARE(int(jpeg.PixelFormat()), int(pf8bit));
    QVERIFY(jpeg.Monochrome());
    // Once the scale is valid, all the JPEG fields set above are stored together.
    QCOMPARE(jpeg.ScaleX(), 2.0);

    // PNG shows the pixel format but does not store it; it stores its own advanced page.
    TpqPNGEngine png;
    TpqPNGEngineDlg pdlg(png);
    pdlg.LoadFromEngine();
    // The pixels-per-unit edit is disabled until Pixel Dimensions is checked.
    QVERIFY(!Child<QLineEdit>(&pdlg, "edXPixelsPerUnit")->isEnabled());
    SelectData(pdlg.cbPixelFormat, "pf1bit");
    pdlg.chkPixelDimensions->setChecked(true);
    // Transparency with the RGB colour type disables the alpha edit and enables the transparency
    // colour swatch.
    pdlg.chkTransparency->setChecked(true);
    SelectData(Child<QComboBox>(&pdlg, "cbColorType"), "ctRGB");
    QVERIFY(!Child<QLineEdit>(&pdlg, "edImageAlpha")->isEnabled());
    QVERIFY(Child<QWidget>(&pdlg, "shpTransparencyColor")->isEnabled());
    Child<QLineEdit>(&pdlg, "edXPixelsPerUnit")->setText("3780");
    // The colour type is switched to RGBA after those checks, and RGBA is what must be stored.
    SelectData(Child<QComboBox>(&pdlg, "cbColorType"), "ctRGBA");
    pdlg.edAuthor->setText("Ada");
    QVERIFY(pdlg.StoreToEngine());
    // Compared with a fresh engine's pixel format, which shows the pf1bit choice was not stored.
    QCOMPARE(int(png.PixelFormat()), int(TpqPNGEngine().PixelFormat()));
    QVERIFY(png.PixelDimensions().Enabled);
    // XPixelsPerUnit is unsigned, hence 3780u.
    QCOMPARE(png.PixelDimensions().XPixelsPerUnit, 3780u);
    QCOMPARE(int(png.ColorType()), int(ctRGBA));
    QCOMPARE(png.DocInfo().Author(), std::string("Ada"));

    // Text: the separator is the edit's first character; an empty edit keeps it.
    TpqTextEngine text;
    TpqTextEngineDlg tdlg(text);
    tdlg.LoadFromEngine();
    Child<QCheckBox>(&tdlg, "chkUseSeparator")->setChecked(true);
    tdlg.edSeparator->setText(";");
    SelectData(Child<QComboBox>(&tdlg, "cbLineSpacing"), "lsTwoBlank");
    QVERIFY(tdlg.StoreToEngine());
    QVERIFY(text.UseSeparator());
    // The separator is stored as the single character ';'.
    QCOMPARE(text.Separator(), ';');
    tdlg.LoadFromEngine();
    // An empty edit has no first character, so OK keeps the stored ';'.
    tdlg.edSeparator->clear();
    QVERIFY(tdlg.StoreToEngine());
    QCOMPARE(text.Separator(), ';');
  }

  // Save As through the real main window: the PDF dialog set to 128-bit encryption with a
  // password gives a file that qpdf reads as encrypted with that password.
  void saveAsWithTheEncryptionPageGivesAnEncryptedFile() {
    // Under CI a missing qpdf fails this test only, unlike HaveReader, which aborts the run.
    if (QProcess::execute("sh", {"-c", "command -v qpdf >/dev/null"}) != 0) {
      if (qgetenv("CI") == "true") QFAIL("qpdf is not installed (scripts/install-deps.sh lists its package)");
      QSKIP("qpdf is not installed");
    }
    TfrmVistraneMain main;
    // VISTRANE_SOURCE_DIR is a macro giving the source tree, where the sample files live.
    QVERIFY(main.OpenFile((fs::path(VISTRANE_SOURCE_DIR) / "samples" / "invoice.emf").string()));
    int pdfIndex = 0;
    // The index SaveActiveAs takes is one more than the PDF format's position in OutputFormats. It
    // stays 0 if no format has the extension "pdf".
    for (size_t i = 0; i < OutputFormats().size(); ++i)
      if (OutputFormats()[i].Extension == "pdf") pdfIndex = int(i) + 1;
    const QString out = fDir.filePath("locked.pdf");
    bool shown = false;
    // Armed before SaveActiveAs, which shows the PDF dialog modally during the save.
    OnNextModal([&shown](QWidget* w) {
      auto* dlg = qobject_cast<TpqPDFEngineDlg*>(w);
      QVERIFY(dlg);
      shown = true;
      dlg->chkEncrypt->setChecked(true);
      SelectData(dlg->cbEncryptionLevel, "el128bit");
      dlg->edUserPassword->setText("open sesame");
      dlg->edConfirmUserPassword->setText("open sesame");
      dlg->edOwnerPassword->setText("the owner");
      dlg->edConfirmOwnerPassword->setText("the owner");
      // Unchecked so the save does not go on to open the created file.
      dlg->chkOpenAfterCreate->setChecked(false);
      QTest::mouseClick(dlg->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
    });
    main.SaveActiveAs(pdfIndex, out.toStdString());
    QVERIFY(shown);
    QVERIFY(QFile::exists(out));
    QProcess q;
    // With the right password, qpdf --show-encryption prints the file's encryption parameters and
    // passwords.
    q.start("qpdf", {"--show-encryption", "--password=open sesame", out});
    q.waitForFinished(60000);
    const QString report = QString::fromUtf8(q.readAllStandardOutput() + q.readAllStandardError());
    // Exit code 0 means qpdf opened the file with that password.
    QCOMPARE(q.exitCode(), 0);
    QVERIFY2(report.contains("R = 3"), qPrintable(report));  // 128-bit RC4
    QVERIFY2(report.contains("User password = open sesame"), qPrintable(report));
    QProcess wrong;
    wrong.start("qpdf", {"--show-encryption", "--password=wrong", out});
    wrong.waitForFinished(60000);
    const QString refused = QString::fromUtf8(wrong.readAllStandardOutput() + wrong.readAllStandardError());
    // A wrong password must be refused, either by a failing exit code or by qpdf's "Incorrect
    // password" message.
    QVERIFY2(wrong.exitCode() != 0 || refused.contains("Incorrect password"), qPrintable(refused));
  }

  // Save As of a report through the real main window and the application's own hooks: the
  // report's route asks for the setup dialog again while the pages are written in the
  // background; the dialog shows once, on the GUI thread, and the PDF is written.
  void reportSaveAsShowsTheSetupDialogOnceOnTheGuiThread() {
    if (!HaveReader("qpdf")) QSKIP("qpdf is not installed");
    // The application's own hooks replace the test's hooks. Restore's destructor puts the test's
    // hooks back even when a failed check returns early.
    InstallDesktopHooks();
    struct Restore {
      ~Restore() {
        vcl::ResetHooks();
        InstallSetupDialogs();
      }
    } restore;
    TfrmVistraneMain main;
    QVERIFY(main.OpenFile((fs::path(VISTRANE_SOURCE_DIR) / "samples" / "invoice.ace").string()));
    int pdfIndex = 0;
    for (size_t i = 0; i < OutputFormats().size(); ++i)
      if (OutputFormats()[i].Extension == "pdf") pdfIndex = int(i) + 1;
    int shown = 0, offGuiThread = 0;
    // A repeating timer is used instead of OnNextModal so that every showing is counted. The
    // "answered" property keeps a dialog from being counted twice across ticks.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dlg = qobject_cast<TpqPDFEngineDlg*>(w);
        if (!dlg || !dlg->isVisible() || dlg->property("answered").toBool()) continue;
        dlg->setProperty("answered", true);
        ++shown;
        // thread() is the thread the dialog object lives in; one created on a worker thread is
        // counted here.
        if (dlg->thread() != QApplication::instance()->thread()) ++offGuiThread;
        dlg->chkOpenAfterCreate->setChecked(false);
        // The queued call clicks OK on a later event-loop pass, after this timer slot has
        // returned.
        QMetaObject::invokeMethod(dlg->findChild<QPushButton*>("btnOK"), "click", Qt::QueuedConnection);
      }
    });
    watch.start(10);
    const QString out = fDir.filePath("invoice-report.pdf");
    main.SaveActiveAs(pdfIndex, out.toStdString());
    watch.stop();
    // The dialog must show exactly once, although the report's route asks for it again.
    QCOMPARE(shown, 1);
    QCOMPARE(offGuiThread, 0);
    QVERIFY(QFile::exists(out));
    // qpdf --check exits with 0 only when it finds neither errors nor warnings.
    QCOMPARE(QProcess::execute("qpdf", {"--check", out}), 0);
  }

  // With VISTRANE_DIALOG_SHOTS set to a folder, one picture of each dialog family.
  void screenshots() {
    const QString dir = qEnvironmentVariable("VISTRANE_DIALOG_SHOTS");
    if (dir.isEmpty()) QSKIP("VISTRANE_DIALOG_SHOTS is not set");
    QDir().mkpath(dir);
    struct Shot {
      const char *format, *file;
      int tab;
    };
    // tab is the pcDocument page to show: 0 to 2 are the shared tabs, and higher numbers are each
    // format's own pages.
    const Shot shots[] = {
        {"pdf", "pdf-encryption", 4},   {"pdf", "pdf-viewer-preferences", 5}, {"pdf", "document-preferences", 0},
        {"pdf", "document-content", 1}, {"html", "html-navigator", 4},        {"html", "html-files", 3},
        {"svg", "svg-background", 2},   {"xls", "spreadsheet-formatting", 3}, {"png", "png-advanced", 4},
        {"jpg", "graphics-quality", 3}, {"txt", "text-formatting", 3},        {"rtf", "rtf-preferences", 0}};
    for (const Shot& s : shots) {
      std::unique_ptr<TpqCustomDocumentEngine> engine = FindOutputFormat(s.format)->Create();
      std::unique_ptr<TpqDocumentDlg> dlg = CreateSetupDialog(*engine);
      dlg->LoadFromEngine();
      dlg->pcDocument->setCurrentIndex(s.tab);
      // Shown and resized so the grab has a laid-out size. qWait lets paint events run before
      // grabbing.
      dlg->show();
      dlg->adjustSize();
      QTest::qWait(50);
      // grab() renders the widget into a pixmap, which also works on the offscreen platform.
      QVERIFY(dlg->grab().save(dir + "/" + s.file + ".png"));
    }
  }
};

// QTEST_MAIN creates the QApplication and runs the test slots. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestSetupDialogs)
#include "test_setup_dialogs.moc"
