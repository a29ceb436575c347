// The program body: the application, the main window and its long-lived dialogs, the
// desktop hooks, then the message loop.
//
// --screenshot FILE (for the documentation only) saves a picture of the main window and
// quits instead of running the loop; --find TEXT finds TEXT in the document first; --zoom Z
// shows the pages at zoom Z ("50%") instead of whole.
#include <QApplication>
#include <QIcon>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <string>

#include "platform/Screen.h"
#include "viewer/Main.h"
#include "viewer/pqAppHooks.h"
#include "viewer/pqFindBar.h"
#include "viewer/pqViewerBase.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName("Tarvelle");
  QApplication::setApplicationName("Vistrane");
  if (QScreen* screen = QGuiApplication::primaryScreen())
    vcl::SetScreenPixelsPerInch(int(std::nearbyint(screen->logicalDotsPerInch())));
  QApplication::setWindowIcon(QIcon(":/vistrane.png"));
  QApplication::setDesktopFileName("vistrane");
  InstallDesktopHooks();

  TfrmVistraneMain mainWindow;
  QString screenshot, find, zoom = "Full page";
  // Files named on the command line open at start-up, in order.
  QStringList files;
  const QStringList args = QApplication::arguments();
  for (qsizetype i = 1; i < args.size(); ++i) {
    if (args[i] == "--screenshot" && i + 1 < args.size()) {
      screenshot = args[++i];
    } else if (args[i] == "--zoom" && i + 1 < args.size()) {
      zoom = args[++i];
    } else if (args[i] == "--find" && i + 1 < args.size()) {
      find = args[++i];
    } else {
      files << args[i];
    }
  }

  if (!screenshot.isEmpty()) mainWindow.resize(1100, 720);
  mainWindow.show();
  mainWindow.OpenFiles(files);
  // A screenshot shows whole pages unless told otherwise.
  if (!screenshot.isEmpty() && mainWindow.ActiveViewer()) mainWindow.ActiveViewer()->SetZoom(zoom.toStdString());
  if (!find.isEmpty()) {
    mainWindow.tbFind->edFind->setText(find);
    mainWindow.FindInActive(false);
  }
  if (!screenshot.isEmpty()) {
    QTimer::singleShot(800, &mainWindow, [&] {
      const bool ok = mainWindow.grab().save(screenshot, "PNG");
      std::fprintf(stderr, ok ? "saved %s\n" : "could not save %s\n", screenshot.toLocal8Bit().constData());
      QApplication::exit(ok ? 0 : 1);
    });
  }
  return QApplication::exec();
}
