// The help system: one HTML page per topic identifier in the help folder beside the
// program, shown in a help window of our own.
#pragma once

#include <QString>

#include <string>

class QTextBrowser;

// The folder that holds the help pages; empty until the main window sets it at start-up.
void SetHelpDirectory(const QString& dir);
QString HelpDirectory();
// The page of a topic: <help folder>/<topic>.html.
QString HelpTopicFile(const std::string& topic);
// Shows a topic in the help window; false (after telling the user) when the page is missing.
bool OpenHelpTopic(const std::string& topic);
// The help window, or nullptr when no topic was opened yet.
QTextBrowser* HelpWindow();
// The help system's quit command: closes and frees the help window.
void CloseHelp();
