// The program body: the application, the main window and its long-lived dialogs, the
// desktop hooks, then the message loop.
//
// --screenshot FILE (for the documentation only) saves a picture of the main window and
// quits instead of running the loop.
#include <QApplication>
#include <QScreen>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <string>

#include "platform/Screen.h"
#include "viewer/Main.h"
#include "viewer/pqAppHooks.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName("Tarvelle");
  QApplication::setApplicationName("Vistrane");
  if (QScreen* screen = QGuiApplication::primaryScreen())
    vcl::SetScreenPixelsPerInch(int(std::nearbyint(screen->logicalDotsPerInch())));
  InstallDesktopHooks();

  TfrmVistraneMain mainWindow;
  QString screenshot;
  const QStringList args = QApplication::arguments();
  const qsizetype at = args.indexOf("--screenshot");
  if (at >= 0 && at + 1 < args.size()) screenshot = args[at + 1];

  if (!screenshot.isEmpty()) mainWindow.resize(1000, 560);
  mainWindow.show();
  if (!screenshot.isEmpty()) {
    QTimer::singleShot(800, &mainWindow, [&] {
      const bool ok = mainWindow.grab().save(screenshot, "PNG");
      std::fprintf(stderr, ok ? "saved %s\n" : "could not save %s\n", screenshot.toLocal8Bit().constData());
      QApplication::exit(ok ? 0 : 1);
    });
  }
  return QApplication::exec();
}
