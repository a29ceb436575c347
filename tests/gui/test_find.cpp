// Find, text selection and copy over the strip of pages, through the real main window and
// the real documents.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <functional>
#include <string>

#include "documents/pqPageText.h"
#include "platform/Hooks.h"
#include "viewer/Main.h"
#include "viewer/pqDocView.h"
#include "viewer/pqFindBar.h"
#include "viewer/pqHelp.h"
#include "viewer/pqWelCome.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSamples = fs::path(VISTRANE_SOURCE_DIR) / "samples";

QString Sample(const char* name) { return QString::fromStdString((kSamples / name).string()); }

void Show(TfrmVistraneMain& main) {
  main.resize(1000, 700);
  main.show();
  QVERIFY(QTest::qWaitForWindowExposed(&main));
  main.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&main));
}

TfrmDocumentView* Open(TfrmVistraneMain& main, const QString& file) {
  return qobject_cast<TfrmDocumentView*>(main.OpenFile(file.toStdString()));
}

// Where characters [from, to) of the current page are on the page area, one rectangle a line.
QList<QRect> Shown(TfrmDocumentView* v, size_t from, size_t to, int page = 0) {
  if (page == 0) page = v->CurrentPage();
  QList<QRect> out;
  const QPoint corner = v->PageRect(page).topLeft();
  for (const quill::TpqRect& r : v->Text()->Page(page).RangeBoxes(from, to)) {
    const double f = v->ZoomFactor();
    out << QRect(corner.x() + int(r.Left * f), corner.y() + int(r.Top * f), int((r.Right - r.Left) * f),
                 int((r.Bottom - r.Top) * f));
  }
  return out;
}

// The first place of word on the page shown, as characters of its text.
quill::TpqTextMatch Locate(TfrmDocumentView* v, const char* word) {
  const auto found = quill::FindInText(v->Text()->Page(v->CurrentPage()).Text, QString(word).toStdU16String(), true);
  return found.empty() ? quill::TpqTextMatch{} : found.front();
}

int DarkPixels(const QImage& img, const QRect& r) {
  int dark = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (img.valid(x, y) && qGray(img.pixel(x, y)) < 128) ++dark;
  return dark;
}

// A text file of about `pages` pages of numbered lines.
QString WriteText(const QString& path, int pages) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return {};
  for (int i = 1; i <= pages * 64; ++i) f.write(QString("Line %1 of the long notes\n").arg(i).toUtf8());
  return path;
}

}  // namespace

class TestFind : public QObject {
  Q_OBJECT

private:
  QTemporaryDir fDir;

private slots:
  void initTestCase() {
    QVERIFY(fDir.isValid());
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, fDir.path());
    WriteShowWelcome(0);
    SetHelpDirectory(QString(VISTRANE_SOURCE_DIR) + "/help");
    vcl::SetMessageDlgHook([](const std::string&, vcl::TMsgDlgType, unsigned) { return vcl::mrNo; });
  }
  void cleanupTestCase() { vcl::ResetHooks(); }

  // Ctrl+F, a word, Enter: the page of the first match is shown with every match on it
  // marked over the word's ink; F3 and Shift+F3 step through them, round the document; the
  // status bar says where, or that the text is nowhere; Match case tells the cases apart.
  void findMarksEveryMatchOnThePage() {
    TfrmVistraneMain main;
    Show(main);
    TfrmDocumentView* v = Open(main, Sample("invoice.ace"));
    QVERIFY(v);
    QCOMPARE(v->PageCount(), 3);

    QTest::keyClick(&main, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(main.tbFind->isVisible());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(main.tbFind->edFind));
    QTest::keyClicks(main.tbFind->edFind, "TOTAL  due");
    QTest::keyClick(main.tbFind->edFind, Qt::Key_Return);
    QCOMPARE(v->CurrentPage(), 3);
    QCOMPARE(v->HighlightCount(), 1);
    QCOMPARE(v->CurrentHighlight(), 0);
    QVERIFY2(main.stbMain->currentMessage().contains("Match 1 of 1 on page 3"),
             qPrintable(main.stbMain->currentMessage()));

    // Five widgets on the first page (HL-1000, 1042, 1084, 1126, 1168), each box over ink.
    v->FirstPage();
    main.tbFind->edFind->setText("widget");
    QTest::keyClick(main.tbFind->edFind, Qt::Key_Return);
    QCOMPARE(v->CurrentPage(), 1);
    QCOMPARE(v->HighlightCount(), 5);
    QCOMPARE(v->CurrentHighlight(), 0);
    const QImage page = v->PageImage();
    const QRect first = Shown(v, v->CurrentMatch()->Start, v->CurrentMatch()->Start + 6).front();
    const QPoint corner = v->PageRect(1).topLeft();
    QVERIFY(DarkPixels(page, first.translated(-corner)) > 20);
    // The mark is painted over the word: the page area there is no longer the page's picture.
    const QImage painted = v->PageArea()->grab().toImage();
    const QPoint inMark = first.topLeft() + QPoint(1, 1);
    QVERIFY(painted.pixelColor(inMark) != page.pixelColor(inMark - corner));

    QTest::keyClick(&main, Qt::Key_F3);
    QCOMPARE(v->CurrentHighlight(), 1);
    QTest::keyClick(&main, Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(v->CurrentHighlight(), 0);
    // Before the first one: round the document to the last widget, on page 3 or 2.
    QTest::keyClick(&main, Qt::Key_F3, Qt::ShiftModifier);
    QVERIFY(v->CurrentPage() > 1);
    QCOMPARE(v->CurrentHighlight(), v->HighlightCount() - 1);
    QVERIFY(main.stbMain->currentMessage().contains("continued from the end"));

    main.tbFind->chbMatchCase->setChecked(true);
    QTest::keyClick(main.tbFind->edFind, Qt::Key_Return);
    QVERIFY(main.stbMain->currentMessage().contains("\"widget\" not found"));
    QCOMPARE(v->HighlightCount(), 0);
    main.tbFind->edFind->setText("Widget");
    QTest::keyClick(main.tbFind->edFind, Qt::Key_Return);
    QVERIFY(v->HighlightCount() > 0);

    // Escape closes the bar and the marks go.
    QTest::keyClick(main.tbFind->edFind, Qt::Key_Escape);
    QVERIFY(!main.tbFind->isVisible());
    QCOMPARE(v->HighlightCount(), 0);
  }

  // Closing the bar leaves the keyboard and the front with the document searched, also with
  // other documents open behind it (the focus must not pass on to one of them).
  void closingTheBarKeepsTheDocumentInFront() {
    TfrmVistraneMain main;
    Show(main);
    QVERIFY(Open(main, Sample("invoice.ace")));
    TfrmDocumentView* letter = Open(main, Sample("letter.rtf"));
    QVERIFY(letter);
    for (const auto& close :
         std::initializer_list<std::function<void()>>{[&] { QTest::keyClick(main.tbFind->edFind, Qt::Key_Escape); },
                                                      [&] { main.tbFind->sbFindClose->click(); }}) {
      QTest::keyClick(&main, Qt::Key_F, Qt::ControlModifier);
      QVERIFY(main.tbFind->edFind->hasFocus());
      QTest::keyClicks(main.tbFind->edFind, "Tarvelle");
      QTest::keyClick(main.tbFind->edFind, Qt::Key_Return);
      QVERIFY(letter->HighlightCount() > 0);
      close();
      QVERIFY(!main.tbFind->isVisible());
      QCOMPARE(main.ActiveViewer(), static_cast<TfrmViewerBase*>(letter));
      QVERIFY(letter->isAncestorOf(QApplication::focusWidget()));
    }
  }

  // Text drawn in pieces of different fonts is found across them (RTF: an italic phrase in a
  // justified paragraph, a price in a table cell).
  void findAcrossPiecesOfALetter() {
    TfrmVistraneMain main;
    Show(main);
    TfrmDocumentView* v = Open(main, Sample("letter.rtf"));
    QVERIFY(v);
    for (const char* text : {"reply within fourteen days", "Toner cartridge 1 61.90", "85.50"}) {
      main.tbFind->edFind->setText(text);
      main.FindInActive(false);
      QVERIFY2(v->HighlightCount() > 0, text);
    }
    QCOMPARE(v->HighlightCount(), 2);  // the total and the amount open
  }

  // A drag over the page selects the text between its ends in reading order; Ctrl+C puts it
  // on the clipboard, lines apart; Ctrl+A selects the page. Ctrl+C, Ctrl+V and Ctrl+X belong
  // to no window command but Copy.
  void dragSelectsAndCtrlCCopiesText() {
    TfrmVistraneMain main;
    Show(main);
    TfrmDocumentView* v = Open(main, Sample("notes.txt"));
    QVERIFY(v);
    QWidget* label = v->PageArea();
    auto drag = [&](const char* from, const char* to) {
      const quill::TpqTextMatch a = Locate(v, from), b = Locate(v, to);
      const QRect start = Shown(v, a.Start, a.Start + 1).front(),
                  end = Shown(v, b.Start + b.Length - 1, b.Start + b.Length).front();
      QTest::mousePress(label, Qt::LeftButton, {}, start.center() - QPoint(start.width() / 3, 0));
      QTest::mouseMove(label, QPoint((start.center().x() + end.center().x()) / 2, start.center().y()));
      QTest::mouseMove(label, end.center() + QPoint(end.width() / 3, 0));
      QTest::mouseRelease(label, Qt::LeftButton, {}, end.center() + QPoint(end.width() / 3, 0));
    };
    struct Case {
      const char *from, *to, *copied;
    };
    const Case cases[] = {
        {"Order", "Monday.", "Order 2024-117 left the warehouse on Monday."},
        {"count", "Portmere", "count: 3\nCarrier: Portmere"},
        {"warehouse", "warehouse", "warehouse"},
    };
    for (const Case& c : cases) {
      drag(c.from, c.to);
      QGuiApplication::clipboard()->clear();
      QTest::keyClick(&main, Qt::Key_C, Qt::ControlModifier);
      QCOMPARE(QGuiApplication::clipboard()->text(), QString(c.copied));
    }

    QTest::keyClick(&main, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&main, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QString("Delivery notes\nOrder 2024-117 left the warehouse on Monday.\nParcel count: 3\nCarrier: Portmere "
                     "Freight"));

    // Nothing selected: the page as a picture, as before.
    v->ClearSelection();
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(&main, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(!QGuiApplication::clipboard()->image().isNull());

    for (QAction* a : main.findChildren<QAction*>()) {
      for (const QKeySequence& key : a->shortcuts()) {
        QVERIFY2(key != QKeySequence("Ctrl+V") && key != QKeySequence("Ctrl+X"), qPrintable(a->objectName()));
        if (key == QKeySequence("Ctrl+C")) QCOMPARE(a, main.actCopy);
      }
    }
  }

  // Over the strip: a match on a later page comes to the view's middle with its page made
  // current and marked there; a drag selects across the pages it passes, a drag from the
  // dark gap selects nothing, and Copy still takes the selection once the view has scrolled
  // to another page.
  void findAndSelectionKeepToTheirPages() {
    TfrmVistraneMain main;
    Show(main);
    TfrmDocumentView* v = Open(main, WriteText(fDir.filePath("pages.txt"), 4));
    QVERIFY(v);
    QVERIFY(v->PageCount() >= 4);
    QWidget* area = v->PageArea();

    main.tbFind->edFind->setText("Line 200 ");
    main.FindInActive(false);
    QCOMPARE(v->CurrentPage(), v->CurrentMatch()->Page);
    QVERIFY(v->CurrentPage() >= 3);
    QCOMPARE(v->HighlightCount(), 1);
    const QRect mark = Shown(v, v->CurrentMatch()->Start, v->CurrentMatch()->Start + 8).front();
    QVERIFY(std::abs(mark.center().y() - area->height() / 2) <= mark.height());
    QVERIFY(v->PageImage().pixelColor(mark.center() - v->PageRect(v->CurrentPage()).topLeft()) !=
            area->grab().toImage().pixelColor(mark.center()));
    main.tbFind->edFind->clear();
    v->ClearFind();

    // From the end of a page's first line on, over its bottom into the next page's first
    // line: the rest of the page where the drag began, a line break, and the next page's
    // text up to the mouse.
    v->GoToPage(2);
    const int page = v->CurrentPage();
    const quill::TpqTextMatch first = Locate(v, "notes");
    const QRect start = Shown(v, first.Start + first.Length - 1, first.Start + first.Length).front();
    const QRect nextWord = Shown(v, 0, 4, page + 1).front();
    const QPoint below = v->PageRect(page).bottomLeft() + QPoint(60, -2);
    QTest::mousePress(area, Qt::LeftButton, {}, start.center() + QPoint(start.width(), 0));
    QTest::mouseMove(area, below);
    QTest::mouseMove(area, nextWord.center());
    QTest::mouseRelease(area, Qt::LeftButton, {}, nextWord.center());
    const QString selected = v->SelectedText();
    auto whole = [&](int p) {
      const quill::TpqPageText& text = v->Text()->Page(p);
      QString s = QString::fromStdString(text.Utf8(0, text.Text.size()));
      while (s.endsWith('\n')) s.chop(1);
      return s;
    };
    // (the drag began past the first line's end, before its line break, or after it)
    const QString fromLineEnd = selected.startsWith('\n') ? selected.mid(1) : selected;
    const QString rest = whole(page).section('\n', 1);
    QVERIFY(rest.count('\n') >= 10);
    QVERIFY2(fromLineEnd.startsWith(rest), qPrintable(selected.left(80)));
    const QString onNext = fromLineEnd.mid(rest.size());
    QVERIFY2(onNext.startsWith('\n') && onNext.size() > 1 && whole(page + 1).startsWith(onNext.mid(1)),
             qPrintable(onNext));
    QVERIFY(!onNext.contains("notes"));
    // Dragged back above where it began: the selection turns round, on the first page alone.
    QTest::mousePress(area, Qt::LeftButton, {}, start.center() + QPoint(start.width(), 0));
    QTest::mouseMove(area, v->PageRect(page).topLeft() + QPoint(2, 2));
    QTest::mouseRelease(area, Qt::LeftButton, {}, v->PageRect(page).topLeft() + QPoint(2, 2));
    QCOMPARE(v->SelectedText(), whole(page).section('\n', 0, 0));
    QTest::mousePress(area, Qt::LeftButton, {}, start.center() + QPoint(start.width(), 0));
    QTest::mouseMove(area, nextWord.center());
    QTest::mouseRelease(area, Qt::LeftButton, {}, nextWord.center());
    QCOMPARE(v->SelectedText(), selected);

    v->GoToPage(page + 2);
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(&main, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), selected);

    // A drag from the gap between two pages leaves the selection as it was.
    const QPoint gap = v->PageRect(page + 2).topLeft() + QPoint(60, -4);
    QTest::mousePress(area, Qt::LeftButton, {}, gap);
    QTest::mouseRelease(area, Qt::LeftButton, {}, gap + QPoint(200, 60));
    QCOMPARE(v->SelectedText(), selected);
  }
};

QTEST_MAIN(TestFind)
#include "test_find.moc"
