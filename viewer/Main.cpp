#include "viewer/Main.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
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
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include "documents/pqBaseViewUtils.h"
#include "documents/pqOutputFormats.h"
#include "engine/pqCstDocEng.h"
#include "platform/Hooks.h"
#include "platform/SysUtils.h"
#include "viewer/pqAbout.h"
#include "viewer/pqDocView.h"
#include "viewer/pqGoToPage.h"
#include "viewer/pqHelp.h"
#include "viewer/pqPrintDialog.h"
#include "viewer/pqViewerBase.h"
#include "viewer/pqWelCome.h"

namespace {

// One Save As: the engine of the filter index, exported into by the viewer, freed after.
void RunExport(TfrmViewerBase& viewer, int filterIndex, const std::string& outputName) {
  const std::vector<quill::TpqOutputFormat>& formats = quill::OutputFormats();
  if (filterIndex < 1 || filterIndex > static_cast<int>(formats.size())) {
    vcl::MessageDlg("Unsupported OutPut format", vcl::mtInformation, vcl::mbOK);
    return;
  }
  std::unique_ptr<quill::TpqCustomDocumentEngine> engine = formats[filterIndex - 1].Create();
  viewer.ExportTo(viewer.FileName(), outputName, *engine);
}

// The save dialog's filters, in the order of the output-format table.
QStringList SaveFilters() {
  QStringList filters;
  for (const quill::TpqOutputFormat& f : quill::OutputFormats())
    filters << QString::fromStdString(f.Description + " (*." + f.Extension + ")");
  return filters;
}

const char* const kOpenFilter = "All Files (*)";
constexpr int kHelpContextMain = 2000;
constexpr int kHelpContextStatusBar = 35;
// How often the main window follows the active child when nothing else tells it to.
constexpr int kRefreshIntervalMs = 200;

void SetEnabled(std::initializer_list<QWidget*> widgets, bool enabled) {
  for (QWidget* w : widgets) w->setEnabled(enabled);
}

void SetEnabled(std::initializer_list<QAction*> actions, bool enabled) {
  for (QAction* a : actions) a->setEnabled(enabled);
}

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

TfrmVistraneMain::TfrmVistraneMain(QWidget* parent)
    : QMainWindow(parent), fTerminate([] { QCoreApplication::quit(); }) {
  setObjectName("frmVistraneMain");
  setWindowTitle("Vistrane");
  setFont(QFont("Verdana", 8));
  setProperty("HelpContext", kHelpContextMain);

  mdiArea = new QMdiArea(this);
  mdiArea->setObjectName("mdiArea");
  mdiArea->setBackground(palette().brush(QPalette::Dark));
  setCentralWidget(mdiArea);

  stbMain = new QStatusBar(this);
  stbMain->setObjectName("stbMain");
  stbMain->setProperty("HelpContext", kHelpContextStatusBar);
  stbMain->showMessage("Vistrane Main Screen");
  setStatusBar(stbMain);

  CreateActions();
  CreateMenus();
  CreateToolBar();
  CreateKeys();
  setAcceptDrops(true);

  // The real windows and the real engines; tests may put stand-ins in their place.
  fViewerFactory = CreateViewerForKind;
  fExportRunner = RunExport;

  fPrintDialog = new TfrmPrintDialog(this);
  fGoToPage = new TfrmGoToPage(this);
  fAbout = new TfrmAbout(this);

  connect(mdiArea, &QMdiArea::subWindowActivated, this, [this] { RefreshControls(); });
  // The idle refresh: the enabling and the status bar follow the active child without any
  // other notification.
  fRefreshTimer = new QTimer(this);
  connect(fRefreshTimer, &QTimer::timeout, this, [this] { RefreshControls(); });
  fRefreshTimer->start(kRefreshIntervalMs);

  resize(800, 413);
  if (QScreen* screen = QGuiApplication::primaryScreen()) move(screen->availableGeometry().center() - rect().center());
  FormCreate();
}

TfrmVistraneMain::~TfrmVistraneMain() {
  // The children go after this part of the window: they must not call back into it.
  fRefreshTimer->stop();
  mdiArea->disconnect(this);
}

void TfrmVistraneMain::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    vcl::MessageDlg(e.what(), vcl::mtError, vcl::mbOK);
  }
}

void TfrmVistraneMain::Bind(QAction* action, void (TfrmVistraneMain::*handler)()) {
  connect(action, &QAction::triggered, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
}

void TfrmVistraneMain::Bind(QToolButton* button, void (TfrmVistraneMain::*handler)()) {
  connect(button, &QToolButton::clicked, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
}

void TfrmVistraneMain::CreateActions() {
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
  actExitFile = make("actExitFile", "E&xit", QKeySequence("Ctrl+X"));
  actFirst = make("actFirst", "First Page");
  actPrior = make("actPrior", "Previous Page");
  actNext = make("actNext", "Next Page");
  actLast = make("actLast", "Last Page");
  actGoTo = make("actGoTo", "Go To Page");
  actCascade = make("actCascade", "&Cascade", QKeySequence("Ctrl+C"));
  actTileHorizontal = make("actTileHorizontal", "Tile &Horizontally", QKeySequence("Ctrl+H"));
  actTileVertical = make("actTileVertical", "Tile &Vertically", QKeySequence("Ctrl+V"));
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
  connect(actCascade, &QAction::triggered, mdiArea, &QMdiArea::cascadeSubWindows);
  Bind(actTileHorizontal, &TfrmVistraneMain::TileHorizontally);
  Bind(actTileVertical, &TfrmVistraneMain::TileVertically);
  Bind(actMinimizeAll, &TfrmVistraneMain::sbMinimizeAllWindowsClick);
  Bind(actGettingStarted, &TfrmVistraneMain::actGettingStartedExecute);
  Bind(actReferences, &TfrmVistraneMain::actReferencesExecute);
  connect(actShowWelcomeScreen, &QAction::triggered, this, [this] { actShowWelcomeScreenExecute(); });
  Bind(actAbout, &TfrmVistraneMain::actAboutExecute);
}

void TfrmVistraneMain::CreateMenus() {
  QMenuBar* ammbMain = menuBar();
  ammbMain->setObjectName("ammbMain");
  QMenu* file = ammbMain->addMenu("&File");
  file->addActions({actOpenFile, actSavefile, actPrinterPageSetup, actPrintFile, actWindowClose, actExitFile});
  QMenu* tools = ammbMain->addMenu("&Tools");
  tools->addActions({actFirst, actPrior, actNext, actLast, actGoTo});
  QMenu* window = ammbMain->addMenu("&Window");
  window->addActions({actCascade, actTileHorizontal, actTileVertical, actMinimizeAll});
  QMenu* help = ammbMain->addMenu("&Help");
  help->addActions({actGettingStarted, actReferences, actShowWelcomeScreen, actAbout});
}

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
  edPageNumber->installEventFilter(this);
  connect(edPageNumber, &QLineEdit::textEdited, this, [this] { fRefusedPageText.clear(); });
  go->layout()->addWidget(lblGotoPage);
  go->layout()->addWidget(edPageNumber);
  ctrlBarMain->addWidget(go);
  ctrlBarMain->addSeparator();

  QWidget* zoom = Panel("pnlZoomBtns", ctrlBarMain);
  cbZoom = new QComboBox(zoom);
  cbZoom->setObjectName("cbZoom");
  for (const std::string& item : quill::ZoomItems()) cbZoom->addItem(QString::fromStdString(item));
  cbZoom->installEventFilter(this);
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
  connect(cbZoom, &QComboBox::activated, this, [this] { Guarded([this] { cbZoom1Exit(); }); });
}

// ---- start, show, close ----------------------------------------------------------------

void TfrmVistraneMain::FormCreate() {
  RefreshControls();
  cbZoom->setCurrentIndex(-1);
  if (HelpDirectory().isEmpty()) SetHelpDirectory(QCoreApplication::applicationDirPath() + "/help");
}

void TfrmVistraneMain::FormShow() {
  // No stored value yet (first run): the welcome window introduces the program once.
  if (ReadShowWelcome().value_or(1) == 1) {
    TfrmWelcome* welcome = actShowWelcomeScreenExecute();
    welcome->CheckBox1->setChecked(true);
  }
  setWindowState(windowState() | Qt::WindowMaximized);
}

void TfrmVistraneMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (fShownOnce) return;
  fShownOnce = true;
  FormShow();
}

void TfrmVistraneMain::closeEvent(QCloseEvent* event) {
  CloseAllChildren();
  // The help window is a window of its own: it goes with the main window, and so does the run.
  CloseHelp();
  QMainWindow::closeEvent(event);
  if (event->isAccepted()) fTerminate();
}

bool TfrmVistraneMain::event(QEvent* event) {
  if (event->type() == QEvent::StatusTip) fHintShown = !static_cast<QStatusTipEvent*>(event)->tip().isEmpty();
  return QMainWindow::event(event);
}

void TfrmVistraneMain::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TfrmVistraneMain::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  if (paths.isEmpty()) return;
  event->acceptProposedAction();
  OpenFiles(paths);
}

void TfrmVistraneMain::OpenFiles(const QStringList& paths) {
  for (const QString& p : paths) Guarded([this, &p] { OpenFile(QFile::encodeName(p).toStdString()); });
}

void TfrmVistraneMain::CreateKeys() {
  auto key = [this](const QKeySequence& seq, std::function<void()> run) {
    auto* a = new QAction(this);
    a->setShortcut(seq);
    a->setShortcutContext(Qt::WindowShortcut);
    connect(a, &QAction::triggered, this, [this, run] { Guarded(run); });
    addAction(a);
  };
  key(QKeySequence(Qt::Key_PageUp), [this] {
    if (actPrior->isEnabled()) actPriorExecute();
  });
  key(QKeySequence(Qt::Key_PageDown), [this] {
    if (actNext->isEnabled()) actNextExecute();
  });
  key(QKeySequence(Qt::Key_Home), [this] {
    if (actFirst->isEnabled()) actFirstExecute();
  });
  key(QKeySequence(Qt::Key_End), [this] {
    if (actLast->isEnabled()) actLastExecute();
  });
  key(QKeySequence::ZoomIn, [this] {
    if (ActiveViewer()) actZoomInExecute();
  });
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

void TfrmVistraneMain::CloseAllChildren() {
  const QList<QMdiSubWindow*> children = mdiArea->subWindowList(QMdiArea::CreationOrder);
  for (auto it = children.rbegin(); it != children.rend(); ++it) (*it)->close();
  RefreshControls();
}

// ---- the active child ------------------------------------------------------------------

int TfrmVistraneMain::ChildCount() const { return int(mdiArea->subWindowList().size()); }

TfrmViewerBase* TfrmVistraneMain::ActiveViewer() const {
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
  const bool any = c > 0 && child;
  lblGotoPage->setEnabled(c > 0);
  if (cbZoom->currentText().isEmpty()) cbZoom->setCurrentIndex(2);

  const QString status = any ? child->windowTitle() + " Page No." + QString::number(child->CurrentPage()) : QString();
  if (!fHintShown && stbMain->currentMessage() != status) stbMain->showMessage(status);

  const bool back = any && child->CurrentPage() != 1;
  const bool forward = any && child->CurrentPage() < child->PageCount();
  SetEnabled({sbFirst, sbPrior}, back);
  SetEnabled({actFirst, actPrior}, back);
  SetEnabled({sbNext, sbLast}, forward);
  SetEnabled({actNext, actLast}, forward);

  SetEnabled({sbSave, sbClose, sbZoomIn, sbZoomOut, sb100Percent, sbPageWidth, sbFitPage, sbMinimizeAllWindows, sbPrint,
              edPageNumber, cbZoom},
             c > 0);
  SetEnabled({actSavefile, actPrintFile, actPrinterPageSetup, actGoTo, actWindowClose, actCascade, actTileHorizontal,
              actTileVertical, actMinimizeAll},
             c > 0);
}

// ---- open, save, print -----------------------------------------------------------------

void TfrmVistraneMain::actOpenFileExecute() {
  const QString path =
      QFileDialog::getOpenFileName(this, "Open", QString(), kOpenFilter, nullptr, QFileDialog::ReadOnly);
  if (path.isEmpty()) return;
  OpenFile(QFile::encodeName(path).toStdString());
}

TfrmViewerBase* TfrmVistraneMain::OpenFile(const std::string& path) {
  const int kind = quill::GetInputKind(path);
  TfrmViewerBase* viewer = nullptr;
  if (kind != quill::ikUnsupported && fViewerFactory) viewer = fViewerFactory(kind);
  if (!viewer) {
    vcl::MessageDlg("Input not supported", vcl::mtInformation, vcl::mbOK);
    return nullptr;
  }
  QMdiSubWindow* sub = mdiArea->addSubWindow(viewer);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  // The window menu of a document window has its own close key, which would make Ctrl+W
  // ambiguous with the main window's Close command.
  for (QAction* a : sub->systemMenu()->actions()) {
    QList<QKeySequence> keys = a->shortcuts();
    keys.removeAll(actWindowClose->shortcut());
    a->setShortcuts(keys);
  }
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
  RefreshControls();
  return viewer;
}

void TfrmVistraneMain::actSavefileExecute() {
  if (ChildCount() == 0) return;
  QString selectedFilter;
  // No default extension and no overwrite prompt: the name typed goes on unchanged.
  const QStringList filters = SaveFilters();
  const QString name = QFileDialog::getSaveFileName(this, "Save As", QString(), filters.join(";;"), &selectedFilter,
                                                    QFileDialog::DontConfirmOverwrite);
  if (name.isNull()) return;
  SaveActiveAs(int(filters.indexOf(selectedFilter)) + 1, QFile::encodeName(name).toStdString());
}

void TfrmVistraneMain::SaveActiveAs(int filterIndex, const std::string& outputName) {
  TfrmViewerBase* child = ActiveViewer();
  if (!child) return;
  if (vcl::Trim(outputName).empty() || !fExportRunner) {
    vcl::MessageDlg("Unsupported OutPut format", vcl::mtInformation, vcl::mbOK);
    return;
  }
  fExportRunner(*child, filterIndex, outputName);
}

void TfrmVistraneMain::actPrintFileExecute() {
  TfrmViewerBase* child = ActiveViewer();
  if (!child) return;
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
  if (!child || edPageNumber->text().isEmpty()) return;
  // Enter already told the user about this text; the focus moving to the message box (and
  // back) must not tell it again.
  if (edPageNumber->text() == fRefusedPageText) return;
  quill::TpqPageEntry entry{};
  try {
    entry = quill::ResolvePageEntry(edPageNumber->text().toStdString(), child->PageCount());
  } catch (...) {
    fRefusedPageText = edPageNumber->text();
    throw;
  }
  child->GoToPage(entry.page);
  if (entry.editText != edPageNumber->text().toStdString())
    edPageNumber->setText(QString::fromStdString(entry.editText));
}

void TfrmVistraneMain::actGoToExecute() {
  if (!ActiveViewer()) return;
  RefreshControls();
  if (fGoToPage->exec() != QDialog::Accepted) return;
  GoToFromDialogText(fGoToPage->PageText().toStdString());
}

void TfrmVistraneMain::GoToFromDialogText(const std::string& text) {
  TfrmViewerBase* child = ActiveViewer();
  if (!child) return;
  if (!text.empty())
    edPageNumber->setText(QString::fromStdString(quill::ResolvePageEntry(text, child->PageCount()).editText));
  // An empty text leaves the edit as it was and goes to the page it shows.
  child->GoToPage(vcl::StrToInt(edPageNumber->text().toStdString()));
}

bool TfrmVistraneMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edPageNumber && event->type() == QEvent::FocusOut) {
    Guarded([this] { edPageNumberExit(); });
  } else if (watched == cbZoom && event->type() == QEvent::FocusOut) {
    Guarded([this] { cbZoom1Exit(); });
  } else if (watched == cbZoom && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    TfrmViewerBase* child = ActiveViewer();
    // The rich-text viewer re-lays its pages out on a zoom change, so Enter applies it there.
    if (child && child->objectName() == "frmRichView" && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
      Guarded([this, child] { child->SetZoom(cbZoom->currentText().trimmed().toStdString()); });
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---- zoom ------------------------------------------------------------------------------

void TfrmVistraneMain::cbZoom1Exit() {
  if (TfrmViewerBase* child = ActiveViewer()) child->SetZoom(cbZoom->currentText().trimmed().toStdString());
}

void TfrmVistraneMain::ZoomTo(int index) {
  cbZoom->setCurrentIndex(index);
  cbZoom1Exit();
}

void TfrmVistraneMain::actZoomInExecute() {
  if (cbZoom->currentIndex() <= 0) return;
  const int at = quill::ZoomItemIndex(cbZoom->currentText().toStdString());
  ZoomTo(quill::ZoomInIndex(at));
}

void TfrmVistraneMain::actZoomOutExecute() {
  const int last = int(quill::ZoomItems().size()) - 1;
  if (cbZoom->currentIndex() >= last || cbZoom->currentIndex() < 0) return;
  const int at = quill::ZoomItemIndex(cbZoom->currentText().toStdString());
  ZoomTo(quill::ZoomOutIndex(at));
}

void TfrmVistraneMain::SetZoomButton(const QString& text) {
  cbZoom->setCurrentIndex(cbZoom->findText(text));
  cbZoom1Exit();
}

void TfrmVistraneMain::sb100PercentClick() { SetZoomButton("100%"); }
void TfrmVistraneMain::sbPageWidthClick() { SetZoomButton("Page width"); }
void TfrmVistraneMain::sbFitPageClick() { SetZoomButton("Full page"); }

// ---- windows ---------------------------------------------------------------------------

void TfrmVistraneMain::sbMinimizeAllWindowsClick() {
  const QList<QMdiSubWindow*> children = mdiArea->subWindowList(QMdiArea::CreationOrder);
  for (auto it = children.rbegin(); it != children.rend(); ++it) (*it)->showMinimized();
}

// Tile horizontally stacks the windows one above the other, each as wide as the area;
// tile vertically sets them side by side, each as tall as the area.
void TfrmVistraneMain::TileHorizontally() {
  const QList<QMdiSubWindow*> children = mdiArea->subWindowList(QMdiArea::CreationOrder);
  if (children.isEmpty()) return;
  const QRect area = mdiArea->viewport()->rect();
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
  CloseAllChildren();
  fTerminate();
}

void TfrmVistraneMain::actExitFileExecute() {
  if (vcl::MessageDlg("You are about to Exit Vistrane application. Exit now?", vcl::mtConfirmation,
                      vcl::mbYes | vcl::mbNo) != vcl::mrYes)
    return;
  CloseHelp();
  CloseAllChildren();
  close();
}

void TfrmVistraneMain::actGettingStartedExecute() {
  RefreshControls();
  OpenHelpTopic("GettingStarted");
}

void TfrmVistraneMain::actReferencesExecute() {
  RefreshControls();
  OpenHelpTopic("Introduction");
}

TfrmWelcome* TfrmVistraneMain::actShowWelcomeScreenExecute() { return new TfrmWelcome(this); }

void TfrmVistraneMain::actAboutExecute() {
  RefreshControls();
  fAbout->show();
  fAbout->raise();
}
