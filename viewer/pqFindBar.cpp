/*
 * Builds the find bar's label, text box, Previous and Next buttons, Match case box and close
 * button, and turns its keys and clicks into signals. Previous and Shift+Enter ask for a backward
 * find, and Next and Enter ask for a forward one. The close button and Escape both go through
 * Close. FindRequested carries only the direction, so whatever receives it reads the text and
 * Match case from edFind and chbMatchCase itself.
 */
#include "viewer/pqFindBar.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

TFindBar::TFindBar(QWidget* parent) : QToolBar("Find", parent) {
  setObjectName("tbFind");
  setMovable(false);
  setFloatable(false);
  auto* label = new QLabel("Find:", this);
  edFind = new QLineEdit(this);
  edFind->setObjectName("edFind");
  edFind->setClearButtonEnabled(true);
  edFind->setMinimumWidth(220);
  edFind->setMaximumWidth(360);
  edFind->setPlaceholderText("Text to find");
  edFind->installEventFilter(this);
  // Each tool button is a child of the bar and stays flat until hovered, with an object name, a
  // caption and a tip.
  auto button = [this](const char* name, const QString& text, const QString& tip) {
    auto* b = new QToolButton(this);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    return b;
  };
  sbFindPrevious = button("sbFindPrevious", "\u25B2", "Previous (Shift+F3)");
  sbFindNext = button("sbFindNext", "\u25BC", "Next (F3)");
  chbMatchCase = new QCheckBox("Match case", this);
  chbMatchCase->setObjectName("chbMatchCase");
  sbFindClose = button("sbFindClose", "", "Close the find bar (Esc)");
  sbFindClose->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
  addWidget(label);
  addWidget(edFind);
  addWidget(sbFindPrevious);
  addWidget(sbFindNext);
  addWidget(chbMatchCase);
  addWidget(sbFindClose);
  connect(sbFindPrevious, &QToolButton::clicked, this, [this] { emit FindRequested(true); });
  connect(sbFindNext, &QToolButton::clicked, this, [this] { emit FindRequested(false); });
  connect(sbFindClose, &QToolButton::clicked, this, [this] { Close(); });
}

void TFindBar::Open() {
  show();
  // Selecting the old text lets typing replace it, while Enter can still repeat the same find.
  edFind->setFocus(Qt::ShortcutFocusReason);
  edFind->selectAll();
}

void TFindBar::Close() {
  // The keyboard goes back to the document first: a bar hidden with the focus in it would
  // pass the focus on to the next widget, which may be another document's window.
  emit Closing();
  hide();
  emit Closed();
}

bool TFindBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edFind && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // The Shift bit becomes the backward flag, so Enter finds forward and Shift+Enter finds
      // backward; the key is consumed so the edit does not handle it too.
      emit FindRequested(key->modifiers() & Qt::ShiftModifier);
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      Close();
      return true;
    }
  }
  // Any other key, and any other event, goes on to the tool bar's own handling.
  return QToolBar::eventFilter(watched, event);
}
