// TfrmVistraneMain, the program's main window: an MDI parent with the menus, the tool bar
// and the status bar. It keeps no document state: every document lives in a viewer window
// (an MDI child), and the main window follows the active one on every refresh.
#pragma once

#include <QMainWindow>

#include <functional>
#include <string>

#include "documents/pqExport.h"

class QAction;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMdiArea;
class QMdiSubWindow;
class QStatusBar;
class QTimer;
class QDragEnterEvent;
class QDropEvent;
class QToolBar;
class QToolButton;
class TFindBar;
class TfrmAbout;
class TfrmGoToPage;
class TfrmPrintDialog;
class TfrmThumbnails;
class TfrmViewerBase;
class TfrmWelcome;

class TfrmVistraneMain : public QMainWindow {
  Q_OBJECT

public:
  // Creates the viewer window of an input kind (a row of the input-kind table), or nullptr
  // when there is none for it yet.
  using TViewerFactory = std::function<TfrmViewerBase*(int kind)>;
  // Runs one Save As: creates the engine of the chosen filter index, hands it to the
  // viewer's export and frees it, whatever happens. Returns the files written.
  using TExportRunner =
      std::function<quill::TpqExportResult(TfrmViewerBase& viewer, int filterIndex, const std::string& outputName)>;

  explicit TfrmVistraneMain(QWidget* parent = nullptr);
  ~TfrmVistraneMain() override;

  void SetViewerFactory(TViewerFactory factory) { fViewerFactory = std::move(factory); }
  void SetExportRunner(TExportRunner runner) { fExportRunner = std::move(runner); }
  // How a file that cannot be opened is reported: a sentence for the user and the technical
  // detail behind it. By default a message box with a "Show Details..." button.
  using TOpenErrorReporter = std::function<void(const QString& text, const QString& details)>;
  void SetOpenErrorReporter(TOpenErrorReporter reporter) { fOpenErrorReporter = std::move(reporter); }
  // What ending the application means; quits the event loop by default.
  void SetTerminateHandler(std::function<void()> handler) { fTerminate = std::move(handler); }

  // The open command after its file dialog: looks the extension up and creates the viewer.
  TfrmViewerBase* OpenFile(const std::string& path);
  // The Save As command after its file dialog: a name ending in one of our output
  // extensions picks that format whatever the filter; an existing file is only replaced
  // when the user agrees; the status bar says what was written.
  void SaveActiveAs(int filterIndex, const std::string& outputName);
  // The open dialog's filters: "All supported files" first, then one per kind of document.
  static QStringList OpenFilters();
  // The files opened last, newest first (kept in the user's settings).
  static QStringList RecentFiles();
  // F5: the active document read again from its file, on the page it showed.
  void actReloadExecute();
  // Ctrl+C: the text selected on the page goes to the clipboard; with none selected, the
  // page shown goes there as a picture.
  void actCopyExecute();
  // Ctrl+A: the whole text of the page shown is selected.
  void actSelectAllExecute();
  // Ctrl+F: the find bar, with the focus in its text box.
  void actFindExecute();
  // F3 / Shift+F3 (and Enter in the find bar): the next (previous) place of the find bar's
  // text in the document in front; the status bar says where, or that it is nowhere.
  void FindInActive(bool backward);
  // The go-to command after its dialog, with the dialog's page text.
  void GoToFromDialogText(const std::string& text);

  // Follows the active child: status bar, enabling, zoom text. Runs on every refresh tick.
  void RefreshControls();
  TfrmViewerBase* ActiveViewer() const;
  int ChildCount() const;
  // Closes every child from the last to the first.
  void CloseAllChildren();

  // Handlers, by the names the commands are bound to.
  void actOpenFileExecute();
  void actSavefileExecute();
  void actPrintFileExecute();
  void actPrintExecute();
  void actPrinterPageSetupExecute();
  void actWindiowCloseExecute();
  void actFirstExecute();
  void actPriorExecute();
  void actNextExecute();
  void actLastExecute();
  void actGoToExecute();
  void edPageNumberExit();
  void cbZoom1Exit();
  void actZoomInExecute();
  void actZoomOutExecute();
  void ShowZoomMode(const QString& zoom);
  void sb100PercentClick();
  void sbPageWidthClick();
  void sbFitPageClick();
  void sbMinimizeAllWindowsClick();
  void TileHorizontally();
  void TileVertically();
  void sbExitClick();
  void actExitFileExecute();
  void actGettingStartedExecute();
  void actReferencesExecute();
  TfrmWelcome* actShowWelcomeScreenExecute();
  void actAboutExecute();

  // Controls, by their names.
  QMdiArea* mdiArea = nullptr;
  QStatusBar* stbMain = nullptr;
  QToolBar* ctrlBarMain = nullptr;
  QToolButton *sbOpen = nullptr, *sbSave = nullptr, *sbClose = nullptr, *sbPrint = nullptr, *sbExit = nullptr;
  QToolButton *sbFirst = nullptr, *sbPrior = nullptr, *sbNext = nullptr, *sbLast = nullptr;
  QLabel* lblGotoPage = nullptr;
  QLineEdit* edPageNumber = nullptr;
  QComboBox* cbZoom = nullptr;
  QToolButton *sb100Percent = nullptr, *sbPageWidth = nullptr, *sbFitPage = nullptr;
  QToolButton *sbZoomIn = nullptr, *sbZoomOut = nullptr;
  QToolButton *sbCascade = nullptr, *sbTileHorizontal = nullptr, *sbTileVertical = nullptr;
  QToolButton* sbMinimizeAllWindows = nullptr;
  QButtonGroup* grpZoomMode = nullptr;

  QAction *actOpenFile = nullptr, *actSavefile = nullptr, *actPrinterPageSetup = nullptr, *actPrintFile = nullptr,
          *actWindowClose = nullptr, *actExitFile = nullptr;
  QAction *actFirst = nullptr, *actPrior = nullptr, *actNext = nullptr, *actLast = nullptr, *actGoTo = nullptr;
  QAction *actCascade = nullptr, *actTileHorizontal = nullptr, *actTileVertical = nullptr, *actMinimizeAll = nullptr;
  QAction *actReload = nullptr, *actCopy = nullptr, *actThumbnails = nullptr;
  QAction *actSelectAll = nullptr, *actFind = nullptr, *actFindNext = nullptr, *actFindPrevious = nullptr;
  TFindBar* tbFind = nullptr;
  TfrmThumbnails* dockThumbnails = nullptr;
  QMenu *mnuRecent = nullptr, *mnuWindow = nullptr;
  // What the last Save As wrote; stays until the next one.
  QLabel* lblSaved = nullptr;
  QAction *actGettingStarted = nullptr, *actReferences = nullptr, *actShowWelcomeScreen = nullptr, *actAbout = nullptr;

  TfrmPrintDialog* PrintDialog() const { return fPrintDialog; }
  TfrmGoToPage* GoToPageDialog() const { return fGoToPage; }
  TfrmAbout* AboutBox() const { return fAbout; }

  // Opens every file in order; one that cannot be opened is reported in words a user
  // understands (the technical message behind "Details") and the others still open.
  void OpenFiles(const QStringList& paths);

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void CreateActions();
  void CreateMenus();
  void CreateToolBar();
  void FormCreate();
  void FormShow();
  QToolButton* Button(const char* name, const QString& hint, QWidget* parent);
  void Navigate(void (TfrmViewerBase::*step)(), bool refreshAfter);
  void ZoomTo(int index);
  void SetZoomButton(const QString& text);
  // Runs a handler the way the application's default error handling would: an error
  // reaches the user as a message box instead of escaping into the event loop.
  void Guarded(const std::function<void()>& handler);
  void Bind(QAction* action, void (TfrmVistraneMain::*handler)());
  void Bind(QToolButton* button, void (TfrmVistraneMain::*handler)());

  TViewerFactory fViewerFactory;
  TExportRunner fExportRunner;
  TOpenErrorReporter fOpenErrorReporter;
  void ReportOpenError(const QString& path, const std::exception& error);
  std::function<void()> fTerminate;
  TfrmPrintDialog* fPrintDialog = nullptr;
  TfrmGoToPage* fGoToPage = nullptr;
  TfrmAbout* fAbout = nullptr;
  QTimer* fRefreshTimer = nullptr;
  bool fShownOnce = false;
  bool fWelcomePending = false;  // the first run's welcome waits for this window's first exposure
  // A hint of a control is on the status bar: the refresh leaves it there.
  bool fHintShown = false;
  // The page text last refused, so that the focus leaving the box does not repeat the error.
  QString fRefusedPageText;
  // What the last find found, after the page count in the status bar until the next find.
  QString fFindNote;
  void CreateKeys();
  void ShowHelpOfActiveWindow();
  void RememberRecentFile(const QString& path);
  void FillRecentMenu();
  void FillWindowMenu();
  // The folder the open and save dialogs start in: the one used last.
  QString LastFolder() const;
  void SetLastFolder(const QString& file);
};
