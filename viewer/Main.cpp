/*
 * The main window of a multi-document viewer. It opens files into child windows of an MDI area,
 * saves the active document through a chosen output format, prints it, and drives page navigation,
 * zoom, find and window arrangement from menus, toolbar buttons and keys. Most actions and buttons
 * run through Guarded, so a std::exception becomes an error box instead of escaping the slot. A
 * 200 ms timer and the activation signal call RefreshControls, which reads ActiveViewer and sets
 * the status bar, page box, zoom box and enabled states from it. Geometry, recent files, last
 * folder, zoom and the thumbnail panel share one QSettings store. The viewer factory and export
 * runner are function members, so RunExport, which writes on a worker thread through
 * WriteInBackground behind a modal progress window, can be swapped out.
 */
#include "viewer/Main.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QWindow>

#include <atomic>
#include <exception>

#include "documents/pqBaseViewUtils.h"
#include "documents/pqDocument.h"
#include "documents/pqOutputFormats.h"
#include "engine/pqCstDocEng.h"
#include "platform/Hooks.h"
#include "platform/SysUtils.h"
#include "viewer/pqAbout.h"
#include "viewer/pqAppHooks.h"
#include "viewer/pqDocView.h"
#include "viewer/pqFindBar.h"
#include "viewer/pqGoToPage.h"
#include "viewer/pqHelp.h"
#include "viewer/pqPrintDialog.h"
#include "viewer/pqThumbnails.h"
#include "viewer/pqViewerBase.h"
#include "viewer/pqWelCome.h"

namespace {

// Raised from the engine's page event when the user cancels a Save As: the export route
// then removes everything written so far.
class EExportCancelled : public vcl::Exception {
public:
  // Thrown only by the OnEndPage hook that WriteInBackground installs. That function catches it
  // after the worker ends and turns it into a result with Cancelled set and no files.
  EExportCancelled() : vcl::Exception("The export was cancelled") {}
};

// The writing of one export on a worker thread, while the GUI thread runs a progress window
// with the page total and a Cancel button; the window keeps repainting meanwhile.
quill::TpqExportResult WriteInBackground(TfrmViewerBase& viewer, const std::string& outputName,
                                         quill::TpqCustomDocumentEngine& engine) {
  // These are atomics because they cross threads: the worker raises pagesDone and reads cancel,
  // while the GUI thread's timer and Cancel handler read pagesDone and raise cancel.
  std::atomic<int> pagesDone{0};
  std::atomic<bool> cancel{false};
  // The engine's own handler is kept so the hook can call it first. It is put back once the worker
  // has ended, because the hook captures this function's locals by reference and would refer to
  // dead variables after the return.
  const quill::TpqNotifyEvent userEndPage = engine.OnEndPage;
  // Runs on the worker after each page. It chains to the earlier handler, counts the page, and
  // then throws if a cancel was asked for, so an export stops only at a page boundary.
  engine.OnEndPage = [&](vcl::TComponent& sender) {
    if (userEndPage) userEndPage(sender);
    ++pagesDone;
    if (cancel) throw EExportCancelled();
  };
  quill::TpqExportResult result;
  std::exception_ptr error;
  // Everything thrown inside WriteExport is stored in error. An exception leaving the thread
  // function would never reach this thread, so it is examined here only after wait().
  QThread* worker = QThread::create([&] {
    try {
      result = viewer.WriteExport(viewer.FileName(), outputName, engine);
    } catch (...) {
      error = std::current_exception();
    }
  });

  QWidget* window = viewer.window();
  // The maximum is at least 1, so a document that reports 0 pages still gets the range 0..1 and
  // not 0..0, which QProgressDialog shows as a busy bar. A 12-page document gets the range 0..12.
  QProgressDialog progress(QString("Saving %1").arg(QFileInfo(QFile::decodeName(outputName.c_str())).fileName()),
                           "Cancel", 0, std::max(1, viewer.PageCount()), window);
  progress.setObjectName("dlgSaveProgress");
  progress.setWindowTitle("Saving");
  progress.setWindowModality(Qt::WindowModal);
  // Exports shorter than 300 ms finish without the window ever appearing. With auto reset and auto
  // close off, reaching the page total neither resets the bar nor hides the window before the
  // worker has returned.
  progress.setMinimumDuration(300);
  progress.setAutoReset(false);
  progress.setAutoClose(false);
  // This local loop keeps the GUI thread painting and answering the Cancel button until the
  // worker's finished signal quits it.
  QEventLoop loop;
  QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
  // Cancel only raises the flag and changes the label. The writing stops when the worker next
  // finishes a page and the hook throws.
  QObject::connect(&progress, &QProgressDialog::canceled, &loop, [&] {
    cancel = true;
    progress.setLabelText("Cancelling...");
  });
  // Every 50 ms the count is copied into the bar, clamped to the maximum: 13 pages counted against
  // a maximum of 12 shows 12. wasCanceled is checked as well, so a cancel registered by the dialog
  // always reaches the flag.
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    if (progress.wasCanceled()) cancel = true;
    progress.setValue(std::min(pagesDone.load(), progress.maximum()));
    progress.setLabelText(cancel ? QString("Cancelling...")
                                 : QString("Saving page %1 of %2").arg(pagesDone.load()).arg(progress.maximum()));
  });
  tick.start(50);
  // All connections exist before the worker starts. The finished signal crosses threads and is
  // queued, so a worker that ends at once still has its quit delivered when the loop runs.
  worker->start();
  loop.exec();
  // After the loop quits, wait() ensures the thread function has fully returned before the thread
  // object is deleted and before result and error, which the worker wrote, are read here.
  worker->wait();
  delete worker;
  engine.OnEndPage = userEndPage;
  // Only a cancel is absorbed: result is reset to empty and marked Cancelled, so it lists no
  // files. Any other stored exception is rethrown out of this function to the caller and on to
  // Guarded.
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const EExportCancelled&) {
      result = {};
      result.Cancelled = true;
    }
  }
  return result;
}

// One Save As: the engine of the filter index, set up by the viewer, its setup dialog shown
// here on the GUI thread, the pages written in the background, the engine freed after.
quill::TpqExportResult RunExport(TfrmViewerBase& viewer, int filterIndex, const std::string& outputName) {
  // filterIndex is 1-based over the output-format table: 3 selects formats[2]. Both 0 and values
  // past the table's size get the message and an empty result.
  const std::vector<quill::TpqOutputFormat>& formats = quill::OutputFormats();
  if (filterIndex < 1 || filterIndex > static_cast<int>(formats.size())) {
    vcl::MessageDlg("Unsupported OutPut format", vcl::mtInformation, vcl::mbOK);
    return {};
  }
  // The engine is owned here and freed when the function returns or an exception passes through.
  // The viewer prepares it before any dialog runs.
  std::unique_ptr<quill::TpqCustomDocumentEngine> engine = formats[filterIndex - 1].Create();
  viewer.PrepareExport(*engine);
  // The setup dialog is shown only while the engine's preferences ask for it. Once the user
  // confirms, the request is switched off on those preferences.
  if (engine->Preferences().ShowSetupDialog()) {
    // Cancelling the setup dialog ends the Save As before anything is written. The result is
    // Cancelled with no files, which SaveActiveAs reports as such.
    if (vcl::RunSetupDialog(*engine, engine->ClassName()) == vcl::mrCancel) {
      quill::TpqExportResult cancelled;
      cancelled.Cancelled = true;
      return cancelled;
    }
    engine->Preferences().SetShowSetupDialog(false);
    // The dialog is gone from the screen before the long work starts.
    QCoreApplication::processEvents();
  }
  quill::TpqExportResult result = WriteInBackground(viewer, outputName, *engine);
  // The result is opened where it now lies, never from where the engine wrote it.
  if (result.OpenRequested && !result.Files.empty()) vcl::ShellOpen(result.Files.front());
  return result;
}

// The save dialog's filters, in the order of the output-format table.
QStringList SaveFilters() {
  // The position of each entry matters. actSavefileExecute turns the chosen filter's index plus
  // one into the filter index that RunExport and SaveActiveAs read against the same table. Each
  // entry reads "Description (*.ext)".
  QStringList filters;
  for (const quill::TpqOutputFormat& f : quill::OutputFormats())
    filters << QString::fromStdString(f.Description + " (*." + f.Extension + ")");
  return filters;
}

// RememberRecentFile trims the list to this length after putting the newest path first.
constexpr int kRecentFilesKept = 8;

// Every preference read or written in this window goes through this one constructor call, so all
// keys live in the same store.
QSettings UserSettings() { return QSettings("Tarvelle", "Vistrane"); }

// What the open dialog calls each kind of document.
QString KindCaption(const quill::TpqInputKind& kind) {
  // Every kind listed in the switch gets its own caption. HTML kinds split on Mode, so text files
  // and web pages appear as separate filter entries. Any other value falls through to "Documents".
  switch (kind.Viewer) {
    case quill::TpqViewerKind::vkAce: return "ACE reports";
    case quill::TpqViewerKind::vkRave: return "Rave reports";
    case quill::TpqViewerKind::vkRB: return "ReportBuilder reports";
    case quill::TpqViewerKind::vkQR: return "QuickReport reports";
    case quill::TpqViewerKind::vkFR: return "FastReport reports";
    case quill::TpqViewerKind::vkRich: return "RTF documents";
    case quill::TpqViewerKind::vkHtml: return kind.Mode == "Text" ? "Text files" : "Web pages";
    case quill::TpqViewerKind::vkGraphic: return "Pictures";
  }
  return "Documents";
}

// The output-format row (1-based) that a file name's extension names, or 0.
int OutputFormatOfName(const std::string& name) {
  // The row number is the found entry's distance from the table's start plus one, so matching the
  // third entry returns 3. This holds only because FindOutputFormat returns a pointer into the
  // vector that OutputFormats returns.
  const quill::TpqOutputFormat* format = quill::FindOutputFormat(quill::InputExtensionOf(name));
  if (!format) return 0;
  return int(format - quill::OutputFormats().data()) + 1;
}
// Attached as the "HelpContext" property of the window, the toolbar and the status bar.
constexpr int kHelpContextMain = 2000;
constexpr int kHelpContextStatusBar = 35;
// How often the main window follows the active child when nothing else tells it to.
constexpr int kRefreshIntervalMs = 200;

// There are separate overloads for widgets and actions because QWidget and QAction share no
// setEnabled base.
void SetEnabled(std::initializer_list<QWidget*> widgets, bool enabled) {
  for (QWidget* w : widgets) w->setEnabled(enabled);
}

void SetEnabled(std::initializer_list<QAction*> actions, bool enabled) {
  for (QAction* a : actions) a->setEnabled(enabled);
}

// A fixed horizontal size policy keeps each toolbar group as narrow as its contents. Button and
// CreateToolBar then add their widgets to the layout made here.
QWidget* Panel(const char* name, QWidget* parent) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(name);
  panel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  auto* layout = new QHBoxLayout(panel);
  layout->setContentsMargins(2, 0, 2, 0);
  layout->setSpacing(1);
  return panel;
}

// Small pictures of the window arrangements: 0 cascade, 1 stacked, 2 side by side.
QIcon ArrangeIcon(int kind) {
  // 16 by 16 pixels on a transparent background. Any kind other than 0 or 1 draws the side-by-side
  // picture.
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setPen(QColor(60, 60, 60));
  p.setBrush(QColor(200, 220, 250));
  if (kind == 0) {
    p.drawRect(1, 1, 9, 8);
    p.drawRect(5, 6, 9, 8);
  } else if (kind == 1) {
    p.drawRect(1, 1, 13, 6);
    p.drawRect(1, 8, 13, 6);
  } else {
    p.drawRect(1, 1, 6, 13);
    p.drawRect(8, 1, 6, 13);
  }
  return QIcon(pixmap);
}

}  // namespace

// Construction order matters. The actions come first, because the menus, the thumbnail toggle and
// the arrangement buttons refer to them. The saved geometry and thumbnail state are applied last,
// and FormCreate does the first refresh. fTerminate starts out as quitting the application;
// closeEvent and sbExitClick call it.
TfrmVistraneMain::TfrmVistraneMain(QWidget* parent)
    : QMainWindow(parent), fTerminate([] { QCoreApplication::quit(); }) {
  setObjectName("frmVistraneMain");
  setWindowTitle("Vistrane");
  setFont(QFont("Verdana", 8));
  setProperty("HelpContext", kHelpContextMain);

  mdiArea = new QMdiArea(this);
  mdiArea->setObjectName("mdiArea");
  mdiArea->setBackground(palette().brush(QPalette::Dark));
  // Closing a document brings back the one looked at before it.
  mdiArea->setActivationOrder(QMdiArea::ActivationHistoryOrder);
  setCentralWidget(mdiArea);

  stbMain = new QStatusBar(this);
  stbMain->setObjectName("stbMain");
  stbMain->setProperty("HelpContext", kHelpContextStatusBar);
  stbMain->showMessage("Vistrane Main Screen");
  setStatusBar(stbMain);
  // A permanent status-bar label for the outcome of a Save As. SaveActiveAs clears it before each
  // export.
  lblSaved = new QLabel(stbMain);
  lblSaved->setObjectName("lblSaved");
  stbMain->addPermanentWidget(lblSaved);

  CreateActions();
  CreateMenus();
  dockThumbnails = new TfrmThumbnails(this);
  addDockWidget(Qt::LeftDockWidgetArea, dockThumbnails);
  dockThumbnails->hide();
  connect(actThumbnails, &QAction::toggled, dockThumbnails, &QWidget::setVisible);
  // visibilityChanged(false) also arrives when the dock is merely covered, for example behind a
  // tab. Only a dock that is really hidden unchecks the action, which keeps the menu item and F4
  // in step with the panel.
  connect(dockThumbnails, &QDockWidget::visibilityChanged, this, [this](bool shown) {
    if (!shown && dockThumbnails->isHidden()) actThumbnails->setChecked(false);
    RefreshControls();
  });
  CreateToolBar();
  tbFind = new TFindBar(this);
  addToolBar(Qt::BottomToolBarArea, tbFind);
  tbFind->hide();
  // The bar's signal carries the direction, so the Find Next and Find Previous paths share
  // FindInActive.
  connect(tbFind, &TFindBar::FindRequested, this,
          [this](bool backward) { Guarded([this, backward] { FindInActive(backward); }); });
  // The document the bar worked on keeps the keyboard.
  connect(tbFind, &TFindBar::Closing, this, [this] {
    if (TfrmViewerBase* child = ActiveViewer()) child->setFocus(Qt::OtherFocusReason);
  });
  // Highlights are cleared in every open document view, not only the active one, and the match
  // note leaves the status bar.
  connect(tbFind, &TFindBar::Closed, this, [this] {
    for (QMdiSubWindow* sub : mdiArea->subWindowList())
      if (auto* view = qobject_cast<TfrmDocumentView*>(sub->widget())) view->ClearFind();
    fFindNote.clear();
    RefreshControls();
  });
  // Editing the search text drops the previous match note, because it no longer describes the text
  // in the box.
  connect(tbFind->edFind, &QLineEdit::textEdited, this, [this] { fFindNote.clear(); });
  CreateKeys();
  setAcceptDrops(true);

  // The real windows and the real engines; tests may put stand-ins in their place.
  fViewerFactory = CreateViewerForKind;
  fExportRunner = RunExport;

  // The print, go-to and about dialogs are made once and reused. As children of this window they
  // are destroyed with it.
  fPrintDialog = new TfrmPrintDialog(this);
  fGoToPage = new TfrmGoToPage(this);
  fAbout = new TfrmAbout(this);

  connect(mdiArea, &QMdiArea::subWindowActivated, this, [this] {
    fFindNote.clear();
    RefreshControls();
  });
  // The idle refresh: the enabling and the status bar follow the active child without any
  // other notification.
  fRefreshTimer = new QTimer(this);
  connect(fRefreshTimer, &QTimer::timeout, this, [this] { RefreshControls(); });
  // RefreshControls runs every 200 ms as well as on activation, which covers page changes made
  // inside a child by scrolling or the mouse.
  fRefreshTimer->start(kRefreshIntervalMs);

  resize(800, 413);
  // Centering on the primary screen is only the default. restoreGeometry overrides it whenever a
  // geometry was saved.
  if (QScreen* screen = QGuiApplication::primaryScreen()) move(screen->availableGeometry().center() - rect().center());
  // The size and place the window had when it was last closed.
  const QByteArray geometry = UserSettings().value("MainWindow/Geometry").toByteArray();
  if (!geometry.isEmpty()) restoreGeometry(geometry);
  // Checking the action emits toggled, and the connection made above then shows the dock, so a
  // panel left open at the last close reappears.
  actThumbnails->setChecked(UserSettings().value("MainWindow/Thumbnails", false).toBool());
  FormCreate();
}

TfrmVistraneMain::~TfrmVistraneMain() {
  // The children go after this part of the window: they must not call back into it.
  fRefreshTimer->stop();
  mdiArea->disconnect(this);
  dockThumbnails->disconnect(this);  // a panel still shown is hidden as the window goes
}

// Only exceptions derived from std::exception are caught, and their what() text becomes the error
// box. Anything else still leaves the handler.
void TfrmVistraneMain::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    vcl::MessageDlg(e.what(), vcl::mtError, vcl::mbOK);
  }
}

// Connects a no-argument member function behind Guarded. There is one overload for an action's
// triggered signal and one for a button's clicked signal.
void TfrmVistraneMain::Bind(QAction* action, void (TfrmVistraneMain::*handler)()) {
  connect(action, &QAction::triggered, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
}

void TfrmVistraneMain::Bind(QToolButton* button, void (TfrmVistraneMain::*handler)()) {
  connect(button, &QToolButton::clicked, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
}

void TfrmVistraneMain::CreateActions() {
  // An empty key sequence leaves the action without a shortcut, so the page commands have none of
  // their own.
  auto make = [this](const char* name, const QString& text, const QKeySequence& key = {}) {
    auto* a = new QAction(text, this);
    a->setObjectName(name);
    if (!key.isEmpty()) a->setShortcut(key);
    return a;
  };
  actOpenFile = make("actOpenFile", "&Open...", QKeySequence("Ctrl+O"));
  actSavefile = make("actSavefile", "&Save...", QKeySequence("Ctrl+S"));
  actPrinterPageSetup = make("actPrinterPageSetup", "Page Set&up...", QKeySequence("Ctrl+U"));
  actPrintFile = make("actPrintFile", "&Print...", QKeySequence("Ctrl+P"));
  actWindowClose = make("actWindowClose", "&Close", QKeySequence("Ctrl+W"));
  // Ctrl+Q, the desktop's quit key; Ctrl+X is Cut everywhere.
  actExitFile = make("actExitFile", "E&xit", QKeySequence("Ctrl+Q"));
  actReload = make("actReload", "&Reload", QKeySequence::Refresh);
  actThumbnails = make("actThumbnails", "&Page Thumbnails", QKeySequence("F4"));
  // Checkable, so its toggled signal can drive the thumbnail dock and reflect the dock's state.
  actThumbnails->setCheckable(true);
  actCopy = make("actCopy", "&Copy", QKeySequence::Copy);
  actCopy->setStatusTip("Copies the selected text, or the page as a picture when no text is selected");
  actSelectAll = make("actSelectAll", "Select &All", QKeySequence("Ctrl+A"));
  actFind = make("actFind", "&Find...", QKeySequence("Ctrl+F"));
  actFindNext = make("actFindNext", "Find &Next", QKeySequence("F3"));
  actFindPrevious = make("actFindPrevious", "Find &Previous", QKeySequence("Shift+F3"));
  actFirst = make("actFirst", "First Page");
  actPrior = make("actPrior", "Previous Page");
  actNext = make("actNext", "Next Page");
  actLast = make("actLast", "Last Page");
  actGoTo = make("actGoTo", "Go To Page");
  // Ctrl+C and Ctrl+V are Copy and Paste everywhere: the arrangements take Ctrl+Shift.
  actCascade = make("actCascade", "&Cascade", QKeySequence("Ctrl+Shift+C"));
  actTileHorizontal = make("actTileHorizontal", "Tile &Horizontally", QKeySequence("Ctrl+H"));
  actTileVertical = make("actTileVertical", "Tile &Vertically", QKeySequence("Ctrl+Shift+V"));
  actMinimizeAll = make("actMinimizeAll", "&Minimize All", QKeySequence("Ctrl+M"));
  actGettingStarted = make("actGettingStarted", "&Getting Started");
  actReferences = make("actReferences", "&Vistrane Reference");
  actShowWelcomeScreen = make("actShowWelcomeScreen", "&Welcome Screen");
  actAbout = make("actAbout", "&About");

  Bind(actOpenFile, &TfrmVistraneMain::actOpenFileExecute);
  Bind(actSavefile, &TfrmVistraneMain::actSavefileExecute);
  Bind(actPrinterPageSetup, &TfrmVistraneMain::actPrinterPageSetupExecute);
  Bind(actPrintFile, &TfrmVistraneMain::actPrintFileExecute);
  Bind(actWindowClose, &TfrmVistraneMain::actWindiowCloseExecute);
  Bind(actExitFile, &TfrmVistraneMain::actExitFileExecute);
  Bind(actFirst, &TfrmVistraneMain::actFirstExecute);
  Bind(actPrior, &TfrmVistraneMain::actPriorExecute);
  Bind(actNext, &TfrmVistraneMain::actNextExecute);
  Bind(actLast, &TfrmVistraneMain::actLastExecute);
  Bind(actGoTo, &TfrmVistraneMain::actGoToExecute);
  Bind(actReload, &TfrmVistraneMain::actReloadExecute);
  Bind(actCopy, &TfrmVistraneMain::actCopyExecute);
  Bind(actSelectAll, &TfrmVistraneMain::actSelectAllExecute);
  Bind(actFind, &TfrmVistraneMain::actFindExecute);
  // These two are connected by hand because Bind takes only member functions without arguments,
  // and FindInActive needs a direction.
  connect(actFindNext, &QAction::triggered, this, [this] { Guarded([this] { FindInActive(false); }); });
  connect(actFindPrevious, &QAction::triggered, this, [this] { Guarded([this] { FindInActive(true); }); });
  // Cascade goes straight to QMdiArea, without Guarded, since no code of this window runs.
  connect(actCascade, &QAction::triggered, mdiArea, &QMdiArea::cascadeSubWindows);
  Bind(actTileHorizontal, &TfrmVistraneMain::TileHorizontally);
  Bind(actTileVertical, &TfrmVistraneMain::TileVertically);
  Bind(actMinimizeAll, &TfrmVistraneMain::sbMinimizeAllWindowsClick);
  Bind(actGettingStarted, &TfrmVistraneMain::actGettingStartedExecute);
  Bind(actReferences, &TfrmVistraneMain::actReferencesExecute);
  // Not bound through Bind, because this handler returns the new TfrmWelcome* and Bind accepts
  // only member functions returning void.
  connect(actShowWelcomeScreen, &QAction::triggered, this, [this] { actShowWelcomeScreenExecute(); });
  Bind(actAbout, &TfrmVistraneMain::actAboutExecute);
}

void TfrmVistraneMain::CreateMenus() {
  QMenuBar* ammbMain = menuBar();
  ammbMain->setObjectName("ammbMain");
  QMenu* file = ammbMain->addMenu("&File");
  file->addAction(actOpenFile);
  mnuRecent = file->addMenu("Open &Recent");
  mnuRecent->setObjectName("mnuRecent");
  // The recent-files submenu is rebuilt from the settings each time it opens, so it always shows
  // the stored list.
  connect(mnuRecent, &QMenu::aboutToShow, this, [this] { FillRecentMenu(); });
  file->addActions({actReload, actSavefile, actPrinterPageSetup, actPrintFile, actWindowClose, actExitFile});
  QMenu* edit = ammbMain->addMenu("&Edit");
  edit->addActions({actCopy, actSelectAll});
  edit->addSeparator();
  edit->addActions({actFind, actFindNext, actFindPrevious});
  QMenu* tools = ammbMain->addMenu("&Tools");
  tools->addActions({actFirst, actPrior, actNext, actLast, actGoTo});
  QMenu* view = ammbMain->addMenu("&View");
  view->addAction(actThumbnails);
  mnuWindow = ammbMain->addMenu("&Window");
  mnuWindow->setObjectName("mnuWindow");
  connect(mnuWindow, &QMenu::aboutToShow, this, [this] { FillWindowMenu(); });
  // Filled once here so the menu holds the arrangement commands before it is first opened. Every
  // later opening rebuilds it.
  FillWindowMenu();
  QMenu* help = ammbMain->addMenu("&Help");
  help->addActions({actGettingStarted, actReferences, actShowWelcomeScreen, actAbout});
}

// The hint is split at '|': "Open|Opens an existing file" gives the tool tip "Open" and the status
// tip "Opens an existing file". "Print" has no '|', so it becomes the tool tip and there is no
// status tip. The parent must already have a layout, which Panel provides.
QToolButton* TfrmVistraneMain::Button(const char* name, const QString& hint, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  // "Short|Long": the short part is the tool tip, the long one goes to the status bar.
  const qsizetype bar = hint.indexOf('|');
  b->setToolTip(bar < 0 ? hint : hint.left(bar));
  if (bar >= 0) b->setStatusTip(hint.mid(bar + 1));
  b->setAutoRaise(true);
  parent->layout()->addWidget(b);
  return b;
}

void TfrmVistraneMain::CreateToolBar() {
  ctrlBarMain = addToolBar("Main");
  ctrlBarMain->setObjectName("ctrlBarMain");
  ctrlBarMain->setMovable(false);
  ctrlBarMain->setProperty("HelpContext", kHelpContextMain);
  QStyle* st = style();

  QWidget* files = Panel("pnlFileBtns", ctrlBarMain);
  sbOpen = Button("sbOpen", "Open|Opens an existing file", files);
  sbOpen->setIcon(st->standardIcon(QStyle::SP_DialogOpenButton));
  sbSave = Button("sbSave", "Save As|Saves the active file with a new name", files);
  sbSave->setIcon(st->standardIcon(QStyle::SP_DialogSaveButton));
  sbClose = Button("sbClose", "Close Window", files);
  sbClose->setIcon(st->standardIcon(QStyle::SP_DialogCloseButton));
  sbPrint = Button("sbPrint", "Print", files);
  sbPrint->setIcon(st->standardIcon(QStyle::SP_FileIcon));
  sbExit = Button("sbExit", "Exit|Quits the application", files);
  sbExit->setIcon(st->standardIcon(QStyle::SP_DialogCancelButton));
  ctrlBarMain->addWidget(files);
  ctrlBarMain->addSeparator();

  QWidget* nav = Panel("pnlNavigationBtns", ctrlBarMain);
  sbFirst = Button("sbFirst", "First Page", nav);
  sbFirst->setIcon(st->standardIcon(QStyle::SP_MediaSkipBackward));
  sbPrior = Button("sbPrior", "Previous Page", nav);
  sbPrior->setIcon(st->standardIcon(QStyle::SP_MediaSeekBackward));
  sbNext = Button("sbNext", "Next Page", nav);
  sbNext->setIcon(st->standardIcon(QStyle::SP_MediaSeekForward));
  sbLast = Button("sbLast", "Last Page", nav);
  sbLast->setIcon(st->standardIcon(QStyle::SP_MediaSkipForward));
  ctrlBarMain->addWidget(nav);

  QWidget* go = Panel("pnlGoToPage", ctrlBarMain);
  lblGotoPage = new QLabel("Go To Page", go);
  lblGotoPage->setObjectName("lblGotoPage");
  edPageNumber = new QLineEdit("1", go);
  edPageNumber->setObjectName("edPageNumber");
  edPageNumber->setFixedWidth(48);
  edPageNumber->installEventFilter(
      new TDigitKeyFilter(edPageNumber, [this] { Guarded([this] { edPageNumberExit(); }); }));
  // Qt calls the filter installed last first, so this window sees each event, including the
  // FocusOut that applies the page, before TDigitKeyFilter does.
  edPageNumber->installEventFilter(this);
  // Any edit forgets the refused text, so the next Enter or focus-out checks the new text again.
  connect(edPageNumber, &QLineEdit::textEdited, this, [this] { fRefusedPageText.clear(); });
  go->layout()->addWidget(lblGotoPage);
  go->layout()->addWidget(edPageNumber);
  ctrlBarMain->addWidget(go);
  ctrlBarMain->addSeparator();

  QWidget* zoom = Panel("pnlZoomBtns", ctrlBarMain);
  cbZoom = new QComboBox(zoom);
  cbZoom->setObjectName("cbZoom");
  // The list order is the index order used by ZoomItemIndex, ZoomInIndex and ZoomOutIndex, and by
  // the fallback to index 2 in RefreshControls.
  for (const std::string& item : quill::ZoomItems()) cbZoom->addItem(QString::fromStdString(item));
  // A percentage may be typed too ("120" or "120%"), applied with Enter or on leaving the box.
  cbZoom->setEditable(true);
  // Typed zooms are never added to the list, so item indices always match the ZoomItems table.
  cbZoom->setInsertPolicy(QComboBox::NoInsert);
  cbZoom->installEventFilter(this);
  // Both the combo box and its line edit are watched, because an editable box receives typed keys
  // through the line edit.
  cbZoom->lineEdit()->installEventFilter(this);
  zoom->layout()->addWidget(cbZoom);
  sb100Percent = Button("sb100Percent", "Actual Size", zoom);
  sb100Percent->setText("1:1");
  sbPageWidth = Button("sbPageWidth", "Fit Width", zoom);
  sbPageWidth->setText("\u2194");
  sbFitPage = Button("sbFitPage", "Fit in Window", zoom);
  sbFitPage->setIcon(st->standardIcon(QStyle::SP_TitleBarMaxButton));
  sbZoomIn = Button("sbZoomIn", "Zoom In", zoom);
  sbZoomIn->setText("+");
  sbZoomOut = Button("sbZoomOut", "Zoom Out", zoom);
  sbZoomOut->setText("\u2212");
  // An exclusive group of the three zoom-mode buttons. ShowZoomMode turns exclusivity off briefly
  // when it must leave none of them pressed.
  grpZoomMode = new QButtonGroup(this);
  grpZoomMode->setExclusive(true);
  for (QToolButton* b : {sb100Percent, sbPageWidth, sbFitPage}) {
    b->setCheckable(true);
    grpZoomMode->addButton(b);
  }
  sb100Percent->setChecked(true);
  ctrlBarMain->addWidget(zoom);
  ctrlBarMain->addSeparator();

  QWidget* windows = Panel("pnlWindowBtns", ctrlBarMain);
  sbCascade = Button("sbCascade", "Cascade", windows);
  // With a default action the button follows that action's icon and enabled state and triggers it.
  // That is why the arrangement icons are set on the actions.
  sbCascade->setDefaultAction(actCascade);
  actCascade->setIcon(ArrangeIcon(0));
  sbTileHorizontal = Button("sbTileHorizontal", "Tile Horizontally", windows);
  sbTileHorizontal->setDefaultAction(actTileHorizontal);
  actTileHorizontal->setIcon(ArrangeIcon(1));
  sbTileVertical = Button("sbTileVertical", "Tile Vertically", windows);
  sbTileVertical->setDefaultAction(actTileVertical);
  actTileVertical->setIcon(ArrangeIcon(2));
  sbMinimizeAllWindows = Button("sbMinimizeAllWindows", "Minimize all windows", windows);
  sbMinimizeAllWindows->setIcon(st->standardIcon(QStyle::SP_TitleBarMinButton));
  ctrlBarMain->addWidget(windows);

  Bind(sbOpen, &TfrmVistraneMain::actOpenFileExecute);
  Bind(sbSave, &TfrmVistraneMain::actSavefileExecute);
  Bind(sbClose, &TfrmVistraneMain::actWindiowCloseExecute);
  // The toolbar's Print button prints every page at once through actPrintExecute, while the menu's
  // Print command opens the print dialog.
  Bind(sbPrint, &TfrmVistraneMain::actPrintExecute);
  Bind(sbExit, &TfrmVistraneMain::sbExitClick);
  Bind(sbFirst, &TfrmVistraneMain::actFirstExecute);
  Bind(sbPrior, &TfrmVistraneMain::actPriorExecute);
  Bind(sbNext, &TfrmVistraneMain::actNextExecute);
  Bind(sbLast, &TfrmVistraneMain::actLastExecute);
  Bind(sb100Percent, &TfrmVistraneMain::sb100PercentClick);
  Bind(sbPageWidth, &TfrmVistraneMain::sbPageWidthClick);
  Bind(sbFitPage, &TfrmVistraneMain::sbFitPageClick);
  Bind(sbZoomIn, &TfrmVistraneMain::actZoomInExecute);
  Bind(sbZoomOut, &TfrmVistraneMain::actZoomOutExecute);
  Bind(sbMinimizeAllWindows, &TfrmVistraneMain::sbMinimizeAllWindowsClick);
  // activated fires when an entry is picked from the list. A typed zoom is applied through
  // eventFilter on Enter or focus-out instead.
  connect(cbZoom, &QComboBox::activated, this, [this] { Guarded([this] { cbZoom1Exit(); }); });
}

// ---- start, show, close ----------------------------------------------------------------

void TfrmVistraneMain::FormCreate() {
  RefreshControls();
  // The empty selection lasts only until the next refresh, which sees empty text and selects item
  // 2.
  cbZoom->setCurrentIndex(-1);
  // When no help folder is set, a "help" folder next to the executable is used.
  if (HelpDirectory().isEmpty()) SetHelpDirectory(QCoreApplication::applicationDirPath() + "/help");
}

void TfrmVistraneMain::FormShow() {
  // No stored value yet (first run): the welcome window introduces the program once. It
  // comes once this window is on the screen: a window manager stacks a dialog that appears
  // before its owner as a window of its own, and the owner then covers it.
  if (ReadShowWelcome().value_or(1) == 1 && windowHandle()) {
    fWelcomePending = true;
    windowHandle()->installEventFilter(this);
  }
  // The first run fills the screen; later runs come back as they were left.
  if (!UserSettings().contains("MainWindow/Geometry")) setWindowState(windowState() | Qt::WindowMaximized);
}

void TfrmVistraneMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // FormShow runs only on the first show. Restoring the window from minimised sends showEvent
  // again but changes nothing.
  if (fShownOnce) return;
  fShownOnce = true;
  FormShow();
}

void TfrmVistraneMain::closeEvent(QCloseEvent* event) {
  {
    // The braces end this QSettings object before the children start closing, so geometry and the
    // panel state are written first.
    QSettings settings = UserSettings();
    settings.setValue("MainWindow/Geometry", saveGeometry());
    settings.setValue("MainWindow/Thumbnails", actThumbnails->isChecked());
  }
  CloseAllChildren();
  // The help window is a window of its own: it goes with the main window, and so does the run.
  CloseHelp();
  QMainWindow::closeEvent(event);
  // fTerminate runs only when the base class accepted the close.
  if (event->isAccepted()) fTerminate();
}

bool TfrmVistraneMain::event(QEvent* event) {
  // While a status tip is shown, fHintShown is set, and RefreshControls leaves the status bar
  // alone. Otherwise the 200 ms refresh would overwrite the hint under the mouse.
  if (event->type() == QEvent::StatusTip) fHintShown = !static_cast<QStatusTipEvent*>(event)->tip().isEmpty();
  return QMainWindow::event(event);
}

void TfrmVistraneMain::dragEnterEvent(QDragEnterEvent* event) {
  // Any drag carrying URLs is accepted here. URLs that are not local files are filtered out only
  // at the drop.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TfrmVistraneMain::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  // A drop of nothing but remote URLs is left unaccepted and opens nothing.
  if (paths.isEmpty()) return;
  event->acceptProposedAction();
  OpenFiles(paths);
}

void TfrmVistraneMain::OpenFiles(const QStringList& paths) {
  // Each path is tried on its own, so one file that fails to open is reported and the remaining
  // ones still open.
  for (const QString& p : paths) {
    try {
      OpenFile(QFile::encodeName(p).toStdString());
    } catch (const std::exception& e) {
      ReportOpenError(p, e);
    }
  }
}

void TfrmVistraneMain::ReportOpenError(const QString& path, const std::exception& error) {
  const QFileInfo file(path);
  // The message depends on whether the file exists. For a missing "a.rtf" in /tmp it reads "there
  // is no such file in /tmp". For an existing file it names the file's lower-cased suffix.
  const QString text = file.exists()
                           ? QString(
                                 "\"%1\" could not be opened. The file may be damaged or incomplete, or it is not "
                                 "really a .%2 file.")
                                 .arg(file.fileName(), file.suffix().toLower())
                           : QString("\"%1\" could not be opened: there is no such file in %2.")
                                 .arg(file.fileName(), file.absolutePath());
  const QString details = MessageText(error.what());
  // When set, fOpenErrorReporter receives the text and details in place of the modal message box.
  if (fOpenErrorReporter) {
    fOpenErrorReporter(text, details);
    return;
  }
  QMessageBox box(QMessageBox::Warning, "Vistrane", text, QMessageBox::Ok, this);
  box.setDetailedText(details);
  box.exec();
}

QStringList TfrmVistraneMain::OpenFilters() {
  QStringList order;
  // The QMap only groups patterns by caption. It sorts by key, so the order list keeps the
  // captions in the order they first appear in InputKinds.
  QMap<QString, QStringList> patterns;
  QStringList all;
  for (const quill::TpqInputKind& k : quill::InputKinds()) {
    const QString caption = KindCaption(k);
    if (!patterns.contains(caption)) order << caption;
    const QString pattern = "*." + QString::fromStdString(k.Extension);
    patterns[caption] << pattern;
    all << pattern;
  }
  // The first entry joins every pattern, and the dialog preselects it. The captioned groups
  // follow, then "All files".
  QStringList filters{"All supported files (" + all.join(' ') + ")"};
  for (const QString& caption : order) filters << caption + " (" + patterns[caption].join(' ') + ")";
  filters << "All files (*)";
  return filters;
}

QStringList TfrmVistraneMain::RecentFiles() { return UserSettings().value("RecentFiles").toStringList(); }

void TfrmVistraneMain::RememberRecentFile(const QString& path) {
  QStringList files = RecentFiles();
  // Paths are stored absolute, so the same file opened through different relative paths appears
  // once.
  const QString absolute = QFileInfo(path).absoluteFilePath();
  files.removeAll(absolute);
  files.prepend(absolute);
  while (files.size() > kRecentFilesKept) files.removeLast();
  QSettings settings = UserSettings();
  settings.setValue("RecentFiles", files);
}

void TfrmVistraneMain::FillRecentMenu() {
  mnuRecent->clear();
  const QStringList files = RecentFiles();
  for (int i = 0; i < int(files.size()); ++i) {
    const QString path = files[i];
    // Entries are numbered from &1 as keyboard accelerators. The menu shows only the file name,
    // and the full path goes to the status tip.
    QAction* a = mnuRecent->addAction(QString("&%1 %2").arg(i + 1).arg(QFileInfo(path).fileName()));
    a->setStatusTip(path);
    connect(a, &QAction::triggered, this, [this, path] { OpenFiles({path}); });
  }
  if (files.isEmpty()) mnuRecent->addAction("(none)")->setEnabled(false);
  mnuRecent->addSeparator();
  QAction* clear = mnuRecent->addAction("&Clear List");
  clear->setEnabled(!files.isEmpty());
  // Clear removes the stored key. The menu shows "(none)" the next time it is rebuilt on opening.
  connect(clear, &QAction::triggered, this, [] { UserSettings().remove("RecentFiles"); });
}

void TfrmVistraneMain::FillWindowMenu() {
  mnuWindow->clear();
  mnuWindow->addActions({actCascade, actTileHorizontal, actTileVertical, actMinimizeAll});
  // Children are numbered in creation order. The current one is checked, and picking an entry
  // activates that window.
  const QList<QMdiSubWindow*> children = mdiArea->subWindowList(QMdiArea::CreationOrder);
  if (!children.isEmpty()) mnuWindow->addSeparator();
  for (int i = 0; i < int(children.size()); ++i) {
    QMdiSubWindow* sub = children[i];
    QAction* a = mnuWindow->addAction(QString("&%1 %2").arg(i + 1).arg(sub->widget()->windowTitle()));
    a->setCheckable(true);
    a->setChecked(sub == mdiArea->currentSubWindow());
    connect(a, &QAction::triggered, this, [this, sub] { mdiArea->setActiveSubWindow(sub); });
  }
}

QString TfrmVistraneMain::LastFolder() const { return UserSettings().value("LastFolder").toString(); }

void TfrmVistraneMain::SetLastFolder(const QString& file) {
  QSettings settings = UserSettings();
  // Only the file's folder is kept, for the next open and save dialogs.
  settings.setValue("LastFolder", QFileInfo(file).absolutePath());
}

void TfrmVistraneMain::actReloadExecute() {
  TfrmViewerBase* child = ActiveViewer();
  if (!child || child->FileName().empty()) return;
  const std::string path = child->FileName();
  const int page = child->CurrentPage();
  const std::string zoom = child->Zoom();
  // The old window is captured before OpenFile, because the new window becomes current.
  QMdiSubWindow* old = mdiArea->currentSubWindow();
  // Reload opens a new window on the same path and closes the old one only if the new one opened.
  // On a null return or an exception, the old window stays.
  TfrmViewerBase* fresh = OpenFile(path);
  if (!fresh) return;
  if (!zoom.empty()) fresh->SetZoom(zoom);
  // The stored zoom that OpenFile applied is replaced by the old window's zoom. The old page is
  // clamped: page 9 of a file that now has 7 pages goes to page 7.
  fresh->GoToPage(std::min(page, fresh->PageCount()));
  if (old) old->close();
  RefreshControls();
}

void TfrmVistraneMain::actCopyExecute() {
  auto* view = qobject_cast<TfrmDocumentView*>(ActiveViewer());
  if (!view) return;
  const QString text = view->SelectedText();
  // Selected text wins. Without a selection the current page goes to the clipboard as an image,
  // and when that image is null nothing is copied.
  if (!text.isEmpty()) {
    QGuiApplication::clipboard()->setText(text);
    return;
  }
  const QImage page = view->PageImage();
  if (!page.isNull()) QGuiApplication::clipboard()->setImage(page);
}

void TfrmVistraneMain::actSelectAllExecute() {
  if (auto* view = qobject_cast<TfrmDocumentView*>(ActiveViewer())) view->SelectAll();
}

void TfrmVistraneMain::actFindExecute() { tbFind->Open(); }

void TfrmVistraneMain::FindInActive(bool backward) {
  // The search text is trimmed, so a box holding only spaces counts as empty and reopens the bar.
  const QString text = tbFind->edFind->text().trimmed();
  // Nothing to find yet: the bar asks for it.
  if (text.isEmpty()) {
    tbFind->Open();
    return;
  }
  tbFind->show();
  auto* view = qobject_cast<TfrmDocumentView*>(ActiveViewer());
  if (!view) return;
  bool found = false;
  {
    // A find over many pages reads each page's text the first time.
    struct Wait {
      // The destructor restores the cursor also when FindText throws out to Guarded.
      Wait() { QApplication::setOverrideCursor(Qt::WaitCursor); }
      ~Wait() { QApplication::restoreOverrideCursor(); }
    } wait;
    found = view->FindText(text, tbFind->chbMatchCase->isChecked(), backward);
  }
  if (!found) {
    fFindNote = QString("\"%1\" not found").arg(text);
  } else {
    // CurrentHighlight is zero-based, hence the +1: highlight 0 of 5 on page 3 reads "Match 1 of 5
    // on page 3".
    fFindNote = QString("Match %1 of %2 on page %3")
                    .arg(view->CurrentHighlight() + 1)
                    .arg(view->HighlightCount())
                    .arg(view->CurrentPage());
    if (view->FindWrapped()) fFindNote += backward ? ", continued from the end" : ", continued from the start";
  }
  RefreshControls();
}

void TfrmVistraneMain::CreateKeys() {
  // These keys are unnamed actions with window-wide shortcut context, added to this window, so
  // they work whatever child has the focus. Each one runs through Guarded.
  auto key = [this](const QKeySequence& seq, std::function<void()> run) {
    auto* a = new QAction(this);
    a->setShortcut(seq);
    a->setShortcutContext(Qt::WindowShortcut);
    connect(a, &QAction::triggered, this, [this, run] { Guarded(run); });
    addAction(a);
  };
  // PgUp and PgDn scroll a screenful (landing on a page's top within reach); the Prior and
  // Next commands go to a page's top.
  key(QKeySequence(Qt::Key_PageUp), [this] { Navigate(&TfrmViewerBase::PriorScreen, true); });
  key(QKeySequence(Qt::Key_PageDown), [this] { Navigate(&TfrmViewerBase::NextScreen, true); });
  // Home goes to the first page's top, also from further down that page.
  key(QKeySequence(Qt::Key_Home), [this] {
    if (ActiveViewer()) actFirstExecute();
  });
  key(QKeySequence(Qt::Key_End), [this] {
    // End goes through the Last command only while actLast is enabled, which RefreshControls
    // allows only below the last page.
    if (actLast->isEnabled()) actLastExecute();
  });
  key(QKeySequence::ZoomIn, [this] {
    if (ActiveViewer()) actZoomInExecute();
  });
  // A second zoom-in key, for keyboards where the standard zoom-in sequence needs Shift.
  key(QKeySequence("Ctrl+="), [this] {
    if (ActiveViewer()) actZoomInExecute();
  });
  key(QKeySequence::ZoomOut, [this] {
    if (ActiveViewer()) actZoomOutExecute();
  });
  key(QKeySequence("Ctrl+0"), [this] {
    if (ActiveViewer()) sb100PercentClick();
  });
  key(QKeySequence::HelpContents, [this] { ShowHelpOfActiveWindow(); });
}

// F1: the topic of the window in front (a document window's topic is about viewing).
void TfrmVistraneMain::ShowHelpOfActiveWindow() {
  OpenHelpTopic(ActiveViewer() ? "Viewingdocumentsandimages" : "GettingStarted");
}

// Children close newest first. Each sub-window deletes itself on close because OpenFile sets
// WA_DeleteOnClose.
void TfrmVistraneMain::CloseAllChildren() {
  const QList<QMdiSubWindow*> children = mdiArea->subWindowList(QMdiArea::CreationOrder);
  for (auto it = children.rbegin(); it != children.rend(); ++it) (*it)->close();
  RefreshControls();
}

// ---- the active child ------------------------------------------------------------------

int TfrmVistraneMain::ChildCount() const { return int(mdiArea->subWindowList().size()); }

TfrmViewerBase* TfrmVistraneMain::ActiveViewer() const {
  // When the area reports no current sub-window, the last entry of the activation history stands
  // in for it, so commands still reach the document used last. A child whose widget is not a
  // TfrmViewerBase yields null.
  QMdiSubWindow* sub = mdiArea->currentSubWindow();
  if (!sub) {
    const QList<QMdiSubWindow*> children = mdiArea->subWindowList(QMdiArea::ActivationHistoryOrder);
    if (children.isEmpty()) return nullptr;
    sub = children.last();
  }
  return qobject_cast<TfrmViewerBase*>(sub->widget());
}

void TfrmVistraneMain::RefreshControls() {
  const int c = ChildCount();
  TfrmViewerBase* child = ActiveViewer();
  // Document-specific display needs both a child and a viewer in front. Plain enabling further
  // down needs only a child.
  const bool any = c > 0 && child;
  lblGotoPage->setEnabled(c > 0);
  // An empty zoom box falls back to list item 2.
  if (cbZoom->currentText().isEmpty()) cbZoom->setCurrentIndex(2);

  QString status =
      any ? QString("%1  Page %2 of %3").arg(child->windowTitle()).arg(child->CurrentPage()).arg(child->PageCount())
          : QString();
  if (any && !fFindNote.isEmpty()) status += "    " + fFindNote;
  // The status text is set only when it changed and no hint is shown, so the 200 ms refresh
  // neither flickers nor hides a hover hint.
  if (!fHintShown && stbMain->currentMessage() != status) stbMain->showMessage(status);

  // The page box and the zoom box show the active document's page and zoom, except while
  // the user is typing into them.
  if (any && !edPageNumber->hasFocus() && child->CurrentPage() > 0) {
    const QString page = QString::number(child->CurrentPage());
    if (edPageNumber->text() != page) edPageNumber->setText(page);
  }
  // Besides the focus test, an open drop-down list also keeps the box from being rewritten under
  // the user.
  if (any && !child->Zoom().empty() && !cbZoom->hasFocus() && !cbZoom->view()->isVisible()) {
    const QString zoom = QString::fromStdString(child->Zoom());
    if (cbZoom->currentText() != zoom) {
      const int at = cbZoom->findText(zoom);
      // A zoom found in the list is selected as an item. Any other value, such as a typed 137%, is
      // shown as edit text.
      if (at >= 0)
        cbZoom->setCurrentIndex(at);
      else
        cbZoom->setEditText(zoom);
    }
  }

  if (any) ShowZoomMode(QString::fromStdString(child->Zoom()));

  // The thumbnail panel is told about the active document only while it is visible. A child that
  // is not a TfrmDocumentView is passed as null.
  if (dockThumbnails->isVisible()) {
    dockThumbnails->SetView(qobject_cast<TfrmDocumentView*>(child));
    dockThumbnails->FollowCurrentPage();
  }

  // Page 1 of 1 disables both directions. Page 1 of 10 enables only the forward buttons and
  // actions.
  const bool back = any && child->CurrentPage() != 1;
  const bool forward = any && child->CurrentPage() < child->PageCount();
  SetEnabled({sbFirst, sbPrior}, back);
  SetEnabled({actFirst, actPrior}, back);
  SetEnabled({sbNext, sbLast}, forward);
  SetEnabled({actNext, actLast}, forward);

  // Everything else depends only on whether any child window exists.
  SetEnabled({sbSave, sbClose, sbZoomIn, sbZoomOut, sb100Percent, sbPageWidth, sbFitPage, sbMinimizeAllWindows, sbPrint,
              edPageNumber, cbZoom},
             c > 0);
  SetEnabled(
      {actSavefile, actReload, actCopy, actSelectAll, actFindNext, actFindPrevious, actPrintFile, actPrinterPageSetup,
       actGoTo, actWindowClose, actCascade, actTileHorizontal, actTileVertical, actMinimizeAll},
      c > 0);
}

// ---- open, save, print -----------------------------------------------------------------

void TfrmVistraneMain::actOpenFileExecute() {
  const QStringList filters = OpenFilters();
  // The dialog starts on the combined "All supported files" filter and opens files read-only.
  QString selected = filters.front();
  const QString path =
      QFileDialog::getOpenFileName(this, "Open", LastFolder(), filters.join(";;"), &selected, QFileDialog::ReadOnly);
  if (path.isEmpty()) return;
  SetLastFolder(path);
  OpenFiles({path});
}

TfrmViewerBase* TfrmVistraneMain::OpenFile(const std::string& path) {
  const int kind = quill::GetInputKind(path);
  TfrmViewerBase* viewer = nullptr;
  // An unsupported kind, or a factory returning null, gets an information message and a null
  // result rather than an exception.
  if (kind != quill::ikUnsupported && fViewerFactory) viewer = fViewerFactory(kind);
  if (!viewer) {
    vcl::MessageDlg(QFileInfo(QFile::decodeName(path.c_str())).fileName().toStdString() +
                        " cannot be opened: Vistrane opens " + quill::InputKindList() + " files.",
                    vcl::mtInformation, vcl::mbOK);
    return nullptr;
  }
  // WA_DeleteOnClose makes each later close() below, and the user's close, free the viewer with
  // its sub-window.
  QMdiSubWindow* sub = mdiArea->addSubWindow(viewer);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  // The window menu of a document window has its own close key, which would make Ctrl+W
  // ambiguous with the main window's Close command.
  for (QAction* a : sub->systemMenu()->actions()) {
    QList<QKeySequence> keys = a->shortcuts();
    // The main window's Close shortcut is stripped from every system-menu entry of this
    // sub-window.
    keys.removeAll(actWindowClose->shortcut());
    a->setShortcuts(keys);
  }
  // The window is shown and the controls refreshed before loading, so the document window is on
  // screen while PreviewIntilize runs.
  sub->showMaximized();
  RefreshControls();
  viewer->setWindowTitle(QFileInfo(QFile::decodeName(path.c_str())).fileName());
  try {
    viewer->PreviewIntilize(path);
  } catch (...) {
    // A file that cannot be read leaves no empty window behind; the error reaches the user.
    sub->close();
    RefreshControls();
    throw;
  }
  // Cancelled before the first page was made: no empty window stays behind.
  if (viewer->LoadCancelled() && viewer->PageCount() == 0) {
    sub->close();
    RefreshControls();
    return nullptr;
  }
  // New documents open at the zoom chosen last.
  const QString zoom = UserSettings().value("Zoom").toString();
  if (!zoom.isEmpty()) viewer->SetZoom(zoom.toStdString());
  RememberRecentFile(QFile::decodeName(path.c_str()));
  RefreshControls();
  return viewer;
}

void TfrmVistraneMain::actSavefileExecute() {
  TfrmViewerBase* child = ActiveViewer();
  if (!child) return;
  const QStringList filters = SaveFilters();
  QString selectedFilter = filters.front();
  // The document's own name in the folder used last, with the first format's extension.
  const QFileInfo source(QFile::decodeName(child->FileName().c_str()));
  const QString folder = LastFolder().isEmpty() ? source.absolutePath() : LastFolder();
  // With no last folder, saving /docs/report.rtf offers /docs/report.<ext>, where ext is the first
  // output format's extension.
  const QString offered =
      folder + "/" + source.completeBaseName() + "." + QString::fromStdString(quill::OutputFormats().front().Extension);
  // SaveActiveAs asks before replacing, once the extension has settled the real name.
  const QString name = QFileDialog::getSaveFileName(this, "Save As", offered, filters.join(";;"), &selectedFilter,
                                                    QFileDialog::DontConfirmOverwrite);
  if (name.isNull()) return;
  SetLastFolder(name);
  // The filter index is the selected filter's position plus one. A filter text missing from the
  // list gives 0, which RunExport refuses.
  SaveActiveAs(int(filters.indexOf(selectedFilter)) + 1, QFile::encodeName(name).toStdString());
}

void TfrmVistraneMain::SaveActiveAs(int filterIndex, const std::string& outputName) {
  TfrmViewerBase* child = ActiveViewer();
  if (!child) return;
  // An empty or blank name, or no export runner set, ends here with the message and writes
  // nothing.
  if (vcl::Trim(outputName).empty() || !fExportRunner) {
    vcl::MessageDlg("Unsupported OutPut format", vcl::mtInformation, vcl::mbOK);
    return;
  }
  // A typed extension of ours names the format, unless the chosen filter is one of its
  // formats (.htm is both HTML and XHTML); a name without an extension gets the filter's.
  std::string target = outputName;
  const std::string ext = quill::InputExtensionOf(target);
  const quill::TpqOutputFormat* chosen = filterIndex >= 1 && filterIndex <= int(quill::OutputFormats().size())
                                             ? &quill::OutputFormats()[size_t(filterIndex - 1)]
                                             : nullptr;
  const bool chosenNamesIt =
      chosen &&
      (chosen->Extension == ext || std::find(chosen->Names.begin(), chosen->Names.end(), ext) != chosen->Names.end());
  // Example: with filter 2 chosen, "out" becomes "out.<ext of format 2>". For "a.x", where x names
  // format 4 and filter 2 does not name x, filterIndex becomes 4. If no format names x, the chosen
  // filter stays.
  if (ext.empty() && chosen) {
    target += "." + chosen->Extension;
  } else if (!chosenNamesIt) {
    if (const int named = OutputFormatOfName(target)) filterIndex = named;
  }
  const QFileInfo info(QFile::decodeName(target.c_str()));
  // The replace question is asked only after the final name is known. Any answer but Yes returns
  // before any writing.
  if (info.exists() && vcl::MessageDlg(info.fileName().toStdString() + " already exists. Do you want to replace it?",
                                       vcl::mtConfirmation, vcl::mbYes | vcl::mbNo) != vcl::mrYes)
    return;
  lblSaved->clear();
  // The export reads the document on another thread: the panel and the window draw no page
  // meanwhile.
  auto* view = qobject_cast<TfrmDocumentView*>(child);
  dockThumbnails->SetPaused(true);
  if (view) view->SetDrawingPaused(true);
  // The destructor un-pauses the panel and the view also when the export throws. QPointer skips a
  // view destroyed meanwhile.
  struct Resume {
    TfrmThumbnails* dock;
    QPointer<TfrmDocumentView> view;
    ~Resume() {
      dock->SetPaused(false);
      if (view) view->SetDrawingPaused(false);
    }
  } resume{dockThumbnails, view};
  const quill::TpqExportResult result = fExportRunner(*child, filterIndex, target);
  // When no files were written, only a cancel leaves a note in the label.
  if (result.Files.empty()) {
    if (result.Cancelled) lblSaved->setText("Save As cancelled: nothing was written");
    return;
  }
  const QString where = QFileInfo(QFile::decodeName(result.Files.front().c_str())).absolutePath();
  // A single file shows its full path. Several files show their count and the folder of the first
  // one.
  lblSaved->setText(result.Files.size() == 1 ? QString("Saved %1").arg(QFile::decodeName(result.Files.front().c_str()))
                                             : QString("Saved %1 files to %2").arg(result.Files.size()).arg(where));
}

void TfrmVistraneMain::actPrintFileExecute() {
  TfrmViewerBase* child = ActiveViewer();
  if (!child) return;
  // The dialog is reused and pointed at the active document before each run.
  fPrintDialog->SetViewer(child);
  fPrintDialog->exec();
}

void TfrmVistraneMain::actPrintExecute() {
  if (QPrinterInfo::availablePrinters().isEmpty()) {
    vcl::MessageDlg("No Printers Installed", vcl::mtInformation, vcl::mbOK);
    return;
  }
  TfrmViewerBase* child = ActiveViewer();
  if (!child) return;
  // Every page, written as a range such as "1 - 12" for twelve pages, goes straight to the printer
  // without a dialog.
  child->PrintPages("1 - " + std::to_string(child->PageCount()), 1);
}

void TfrmVistraneMain::actPrinterPageSetupExecute() {
  if (TfrmViewerBase* child = ActiveViewer()) child->PageSetup();
}

void TfrmVistraneMain::actWindiowCloseExecute() {
  // The current child, also while another application has the focus.
  if (QMdiSubWindow* sub = mdiArea->currentSubWindow()) sub->close();
}

// ---- navigation ------------------------------------------------------------------------

void TfrmVistraneMain::Navigate(void (TfrmViewerBase::*step)(), bool refreshAfter) {
  TfrmViewerBase* child = ActiveViewer();
  if (!child) return;
  // The controls are refreshed before the step and, when refreshAfter is set, again after it. The
  // timer brings the other cases up to date.
  RefreshControls();
  (child->*step)();
  if (refreshAfter) RefreshControls();
}

void TfrmVistraneMain::actFirstExecute() { Navigate(&TfrmViewerBase::FirstPage, false); }
void TfrmVistraneMain::actPriorExecute() { Navigate(&TfrmViewerBase::PriorPage, false); }
void TfrmVistraneMain::actNextExecute() { Navigate(&TfrmViewerBase::NextPage, true); }
void TfrmVistraneMain::actLastExecute() { Navigate(&TfrmViewerBase::LastPage, false); }

void TfrmVistraneMain::edPageNumberExit() {
  TfrmViewerBase* child = ActiveViewer();
  // An empty page box is ignored rather than refused.
  if (!child || edPageNumber->text().isEmpty()) return;
  // Enter already told the user about this text; the focus moving to the message box (and
  // back) must not tell it again.
  if (edPageNumber->text() == fRefusedPageText) return;
  quill::TpqPageEntry entry{};
  try {
    entry = quill::ResolvePageEntry(edPageNumber->text().toStdString(), child->PageCount());
  } catch (...) {
    // Text that ResolvePageEntry refused is remembered before the exception reaches Guarded's
    // error box. The focus-out that follows then does not report it again.
    fRefusedPageText = edPageNumber->text();
    throw;
  }
  child->GoToPage(entry.page);
  // The box is rewritten only when the resolved entry's text differs from what was typed.
  if (entry.editText != edPageNumber->text().toStdString())
    edPageNumber->setText(QString::fromStdString(entry.editText));
}

void TfrmVistraneMain::actGoToExecute() {
  if (!ActiveViewer()) return;
  RefreshControls();
  // The dialog learns the page count before opening, so it works against the current document.
  fGoToPage->SetPageCount(ActiveViewer()->PageCount());
  if (fGoToPage->exec() != QDialog::Accepted) return;
  GoToFromDialogText(fGoToPage->PageText().toStdString());
}

void TfrmVistraneMain::GoToFromDialogText(const std::string& text) {
  TfrmViewerBase* child = ActiveViewer();
  if (!child) return;
  // Non-empty dialog text is resolved against the page count, and that result is written into the
  // page box. The page number then always comes from the box.
  if (!text.empty())
    edPageNumber->setText(QString::fromStdString(quill::ResolvePageEntry(text, child->PageCount()).editText));
  // An empty text leaves the edit as it was and goes to the page it shows.
  child->GoToPage(vcl::StrToInt(edPageNumber->text().toStdString()));
}

bool TfrmVistraneMain::eventFilter(QObject* watched, QEvent* event) {
  // Runs once, on the first Expose with the native window really exposed. The filter is removed at
  // once, and a zero-delay timer creates the welcome window after this event has been handled.
  if (fWelcomePending && watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()) {
    fWelcomePending = false;
    windowHandle()->removeEventFilter(this);
    QTimer::singleShot(0, this, [this] {
      TfrmWelcome* welcome = actShowWelcomeScreenExecute();
      welcome->CheckBox1->setChecked(true);
    });
  } else if (watched == edPageNumber && event->type() == QEvent::FocusOut) {
    Guarded([this] { edPageNumberExit(); });
  } else if (watched == cbZoom && event->type() == QEvent::FocusOut) {
    Guarded([this] { cbZoom1Exit(); });
  } else if (cbZoom && (watched == cbZoom || watched == cbZoom->lineEdit()) && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    TfrmViewerBase* child = ActiveViewer();
    // Enter applies a typed zoom.
    if (child && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
      Guarded([this] { cbZoom1Exit(); });
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---- zoom ------------------------------------------------------------------------------

void TfrmVistraneMain::cbZoom1Exit() {
  TfrmViewerBase* child = ActiveViewer();
  if (!child) return;
  // "120" becomes "120%". "120%" does not parse as an int and stays as typed, and named zooms pass
  // unchanged. The result is also stored, so documents opened later use it.
  QString zoom = cbZoom->currentText().trimmed();
  // A bare number typed into the box is a percentage.
  bool number = false;
  zoom.toInt(&number);
  if (number) zoom += "%";
  child->SetZoom(zoom.toStdString());
  QSettings settings = UserSettings();
  settings.setValue("Zoom", zoom);
}

void TfrmVistraneMain::ZoomTo(int index) {
  // Selecting the entry first matters, because cbZoom1Exit reads the box's current text.
  cbZoom->setCurrentIndex(index);
  cbZoom1Exit();
}

void TfrmVistraneMain::actZoomInExecute() {
  // Nothing happens at index 0 or with no selected entry (-1). Otherwise the step is worked out
  // from the entry matching the current text.
  if (cbZoom->currentIndex() <= 0) return;
  const int at = quill::ZoomItemIndex(cbZoom->currentText().toStdString());
  ZoomTo(quill::ZoomInIndex(at));
}

void TfrmVistraneMain::actZoomOutExecute() {
  const int last = int(quill::ZoomItems().size()) - 1;
  // Nothing happens at the last entry or with no selected entry, mirroring the zoom-in bounds.
  if (cbZoom->currentIndex() >= last || cbZoom->currentIndex() < 0) return;
  const int at = quill::ZoomItemIndex(cbZoom->currentText().toStdString());
  ZoomTo(quill::ZoomOutIndex(at));
}

void TfrmVistraneMain::SetZoomButton(const QString& text) {
  // The three zoom buttons pass their list texts. The entry is selected and then applied like a
  // choice from the list.
  cbZoom->setCurrentIndex(cbZoom->findText(text));
  cbZoom1Exit();
}

// The zoom buttons show the zoom of the document in front: one of them pressed for its
// zoom, none for another percentage (Ctrl+wheel, a typed one).
void TfrmVistraneMain::ShowZoomMode(const QString& zoom) {
  QToolButton* pressed = zoom == "100%"         ? sb100Percent
                         : zoom == "Page width" ? sbPageWidth
                         : zoom == "Full page"  ? sbFitPage
                                                : nullptr;
  // Returning when nothing changes keeps the 200 ms refresh from touching the buttons.
  if (pressed == grpZoomMode->checkedButton()) return;
  // An exclusive group cannot uncheck its checked button, so exclusivity is off while the states
  // are set. For "150%" none stays pressed.
  grpZoomMode->setExclusive(false);
  for (QAbstractButton* b : grpZoomMode->buttons()) b->setChecked(b == pressed);
  grpZoomMode->setExclusive(true);
}

void TfrmVistraneMain::sb100PercentClick() { SetZoomButton("100%"); }
void TfrmVistraneMain::sbPageWidthClick() { SetZoomButton("Page width"); }
void TfrmVistraneMain::sbFitPageClick() { SetZoomButton("Full page"); }

// ---- windows ---------------------------------------------------------------------------

void TfrmVistraneMain::sbMinimizeAllWindowsClick() {
  const QList<QMdiSubWindow*> children = mdiArea->subWindowList(QMdiArea::CreationOrder);
  // Children are minimised newest first, matching the order CloseAllChildren uses.
  for (auto it = children.rbegin(); it != children.rend(); ++it) (*it)->showMinimized();
}

// Tile horizontally stacks the windows one above the other, each as wide as the area;
// tile vertically sets them side by side, each as tall as the area.
void TfrmVistraneMain::TileHorizontally() {
  const QList<QMdiSubWindow*> children = mdiArea->subWindowList(QMdiArea::CreationOrder);
  if (children.isEmpty()) return;
  const QRect area = mdiArea->viewport()->rect();
  // The height is an integer share: a 301-pixel area with three windows gives 100 each, with one
  // row left unused at the bottom. showNormal comes first, so a maximised or minimised child takes
  // the new geometry.
  const int h = area.height() / int(children.size());
  for (int i = 0; i < int(children.size()); ++i) {
    children[i]->showNormal();
    children[i]->setGeometry(0, i * h, area.width(), h);
  }
}

void TfrmVistraneMain::TileVertically() {
  const QList<QMdiSubWindow*> children = mdiArea->subWindowList(QMdiArea::CreationOrder);
  if (children.isEmpty()) return;
  const QRect area = mdiArea->viewport()->rect();
  // The same split across the width: a 301-pixel area with three windows gives columns 100 pixels
  // wide.
  const int w = area.width() / int(children.size());
  for (int i = 0; i < int(children.size()); ++i) {
    children[i]->showNormal();
    children[i]->setGeometry(i * w, 0, w, area.height());
  }
}

// ---- exit and help ---------------------------------------------------------------------

void TfrmVistraneMain::sbExitClick() {
  if (vcl::MessageDlg("Are you sure you want to Exit Tarvelle Vistrane?", vcl::mtConfirmation,
                      vcl::mbYes | vcl::mbNo) != vcl::mrYes)
    return;
  // After the confirmation, every document is closed and fTerminate is called directly.
  CloseAllChildren();
  fTerminate();
}

void TfrmVistraneMain::actExitFileExecute() {
  if (vcl::MessageDlg("You are about to Exit Vistrane application. Exit now?", vcl::mtConfirmation,
                      vcl::mbYes | vcl::mbNo) != vcl::mrYes)
    return;
  CloseHelp();
  CloseAllChildren();
  // close() runs closeEvent, which saves the window settings and calls fTerminate once the close
  // is accepted.
  close();
}

void TfrmVistraneMain::actGettingStartedExecute() {
  // Controls are refreshed before the help topic opens.
  RefreshControls();
  OpenHelpTopic("GettingStarted");
}

void TfrmVistraneMain::actReferencesExecute() {
  RefreshControls();
  OpenHelpTopic("Introduction");
}

// The welcome window is parented to this window. Its first-run caller in eventFilter ticks its
// CheckBox1.
TfrmWelcome* TfrmVistraneMain::actShowWelcomeScreenExecute() { return new TfrmWelcome(this); }

void TfrmVistraneMain::actAboutExecute() {
  RefreshControls();
  // The reused about window is shown without modality and raised above the others.
  fAbout->show();
  fAbout->raise();
}
