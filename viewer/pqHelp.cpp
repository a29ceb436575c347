#include "viewer/pqHelp.h"

#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>

#include "platform/Hooks.h"

namespace {
QString gHelpDir;
QPointer<QTextBrowser> gHelpWindow;
}  // namespace

void SetHelpDirectory(const QString& dir) { gHelpDir = dir; }
QString HelpDirectory() { return gHelpDir; }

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
  }
  gHelpWindow->setSearchPaths({gHelpDir});
  gHelpWindow->setSource(QUrl::fromLocalFile(file));
  gHelpWindow->show();
  gHelpWindow->raise();
  return true;
}

QTextBrowser* HelpWindow() { return gHelpWindow.data(); }

void CloseHelp() {
  if (gHelpWindow) gHelpWindow->close();
}
