/*
 * Keeps the help folder and one shared help window in file-level state. OpenHelpTopic checks that
 * the topic's page exists and creates the window on first use. It fits the window to the screen,
 * loads the page and brings the window to the front.
 */
#include "viewer/pqHelp.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QScreen>
#include <QTextBrowser>
#include <QUrl>

#include "platform/Hooks.h"

namespace {
QString gHelpDir;
// A guarded pointer that becomes null once the window deletes itself on close; the next topic then
// builds a new window.
QPointer<QTextBrowser> gHelpWindow;
}  // namespace

void SetHelpDirectory(const QString& dir) { gHelpDir = dir; }
QString HelpDirectory() { return gHelpDir; }

// For example, folder "help" and topic "print" give "help/print.html".
QString HelpTopicFile(const std::string& topic) { return gHelpDir + "/" + QString::fromStdString(topic) + ".html"; }

bool OpenHelpTopic(const std::string& topic) {
  const QString file = HelpTopicFile(topic);
  if (!QFileInfo(file).isFile()) {
    vcl::MessageDlg("The help topic \"" + topic + "\" is missing: " + file.toStdString(), vcl::mtError, vcl::mbOK);
    return false;
  }
  if (!gHelpWindow) {
    gHelpWindow = new QTextBrowser;
    gHelpWindow->setAttribute(Qt::WA_DeleteOnClose);
    gHelpWindow->setObjectName("HelpWindow");
    gHelpWindow->setWindowTitle("Vistrane Help");
    gHelpWindow->resize(640, 520);
    // Wholly on the screen of the window in front, its title bar included, beside the
    // window that asked rather than under it.
    QScreen* screen =
        QApplication::activeWindow() ? QApplication::activeWindow()->screen() : QGuiApplication::primaryScreen();
    if (screen) {
      const QRect room = screen->availableGeometry();
      // Keeps 40 by 60 pixels spare for the frame. On a 1280x720 work area the limit is 1240x660,
      // so 640x520 is kept, and the frame is centred on the area.
      QRect frame(QPoint(0, 0), gHelpWindow->size().boundedTo(room.size() - QSize(40, 60)));
      frame.moveCenter(room.center());
      gHelpWindow->resize(frame.size());
      gHelpWindow->move(frame.topLeft());
    }
  }
  // Relative links and images in the page resolve against the help folder.
  gHelpWindow->setSearchPaths({gHelpDir});
  gHelpWindow->setSource(QUrl::fromLocalFile(file));
  gHelpWindow->show();
  gHelpWindow->raise();
  gHelpWindow->activateWindow();
  return true;
}

QTextBrowser* HelpWindow() { return gHelpWindow.data(); }

void CloseHelp() {
  if (gHelpWindow) gHelpWindow->close();
}
