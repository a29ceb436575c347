// TpqDocumentDlg: the root of the engines' setup dialogs, with the three tabs every engine's
// dialog starts with (Preferences, Content, Background), and the binding of controls to the
// engine's described settings (documents/pqEngineSettings.h).
//
// Every showing loads the controls from the engine; OK writes them back and closes with
// QDialog::Accepted; Cancel writes nothing. A control is bound to a setting by name: loading
// reads the setting's text into it, storing parses the control's text through the setting,
// so a bad number comes back as the setting's own message and the dialog stays open.
// Derived dialogs add tabs and controls in their constructor after the parent's, load in
// LoadFromEngine after the parent, and store in StoreToEngine before the parent.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "documents/pqEngineSettings.h"
#include "engine/pqCstDocEng.h"

namespace quill {

// A small button whose face is the colour it holds; a click opens the colour dialog preset
// to it.
class TpqColorButton : public QPushButton {
  Q_OBJECT
public:
  explicit TpqColorButton(QWidget* parent = nullptr);
  TColor Color() const { return fColor; }
  void SetColor(TColor c);

private:
  TColor fColor = 0xFFFFFF;
};

// A sample of a font with a button that opens the font dialog; it edits a copy of an
// engine's font (face, size, bold, italic, colour).
class TpqFontPanel : public QWidget {
  Q_OBJECT
public:
  explicit TpqFontPanel(const QString& buttonCaption, QWidget* parent = nullptr);
  void LoadFont(const TFont& font);
  void StoreFont(TFont& font) const;
  QFont SampleFont() const;
  void SetSampleFont(const QFont& f);
  QPushButton* button;

private:
  QLabel* fSample;
  TColor fColor = 0;
};

class TpqDocumentDlg : public QDialog {
  Q_OBJECT
public:
  // The dialog is made for one engine: its controls come from that engine's described
  // settings. Each dialog sets its captions and its window title (the engine's setup
  // title) in its constructor.
  explicit TpqDocumentDlg(TpqCustomDocumentEngine& engine, QWidget* parent = nullptr);
  ~TpqDocumentDlg() override;

  // Loads from the engine, shows modally and returns mrOk or mrCancel.
  int Execute();
  TpqCustomDocumentEngine* Engine;  // not owned

  // Loads every control from Engine (the show handler).
  virtual void LoadFromEngine();
  // Writes the controls into Engine; false (with the message shown) keeps the dialog open.
  virtual bool StoreToEngine();
  // What OK does: stores every control; when one is refused, the engine is put back as it
  // was before (nothing half-stored) and false comes back with the dialog still open.
  bool Apply();
  // OK: Apply, and close when it succeeded.
  void accept() override;

protected:
  // Wide enough for every tab's caption.
  void showEvent(QShowEvent* event) override;

public:
  QTabWidget* pcDocument;
  QCheckBox *chkOpenAfterCreate, *chkEmailAfterCreate, *chkProcessAfterEachPage;
  QRadioButton *rbtnAll, *rbtnPages;
  QLineEdit* edPages;
  QGroupBox *grpItems, *grpImage, *grpDocInfo;
  QCheckBox *chkText, *chkImage, *chkShape;
  QComboBox *cbOutputImageFormat, *cbImagePixelFormat;
  QLineEdit *edJPEGQuality, *edSourceDPI;
  QLabel* lblJPEGQuality;
  QLineEdit *edAuthor, *edCreator, *edKeywords, *edSubject, *edTitle;
  TpqColorButton* shpBackgroundColor;
  QLabel* imgBackgroundImage;
  QPushButton *btnSelectImage, *btnClearImage, *btnPreviewImage;
  QLabel* lblBackgroundDisplayType;
  QComboBox* cbBackgroundDisplayType;
  QDialogButtonBox* buttons;

  QWidget* tabPreferences() const { return fPreferences; }
  QWidget* tabContent() const { return fContent; }
  QWidget* tabBackground() const { return fBackground; }

  // The property that names the enumeration value of a radio button. A group box bound to
  // an enumeration setting shows it as the radio buttons inside it that carry this property:
  // loading checks the button of the engine's value, storing writes the checked one's.
  static const char* const kSettingValue;

  // Shows a message box and keeps it testable: tests read the last message.
  void ShowError(const QString& text);
  QString LastMessage() const { return fLastMessage; }

  // Loads a background picture from a file (what "Select Image" does after its dialog).
  bool LoadBackgroundImage(const QString& path);

protected:
  // ---- Binding -----------------------------------------------------------------------
  // A control bound to a setting of the engine by name; it is loaded and stored only when
  // the engine publishes the setting and the control is enabled (or always is true).
  struct Binding {
    QWidget* control;
    std::string setting;
    bool store = true;  // false: shown and loaded but not written by this dialog
  };
  void Bind(QWidget* control, const std::string& setting, bool store = true);
  // A control made from the setting's description: a check box for Booleans, a combo of
  // the value captions for enumerations, a colour button for colours, an edit otherwise.
  // The hint becomes the tool tip. The row goes into form with caption.
  QWidget* AddField(QFormLayout* form, const QString& caption, const std::string& setting, const QString& objectName);
  // Fills a combo with the captions of an enumeration setting, each carrying its value name.
  void FillCombo(QComboBox* combo, const std::vector<TpqSettingValue>& values);
  const TpqSettingInfo* Info(const std::string& setting) const;
  // Loads or stores every binding, in the order they were made.
  void LoadBindings();
  bool StoreBindings();
  std::string ControlText(QWidget* control) const;
  void SetControlText(QWidget* control, const std::string& text);

  // Content, background and document information are shown by every dialog and bound by the
  // dialogs that store them.
  void BindItems();
  void BindImageSettings();
  void BindDocInfo();
  void BindBackground();

  void applyOutputImageFormatRule();
  QCheckBox* MakeCheck(QWidget* parent, const QString& caption, const QString& name, const QString& tip = {});

  std::vector<Binding> fBindings;
  QString fLastMessage;
  std::unique_ptr<TPicture> fPicture;  // the picture chosen for the background
  bool fPictureChanged = false;

private:
  void buildPreferences();
  void buildContent();
  void buildBackground();
  void updatePictureControls();
  void disableUnbound();

  QWidget *fPreferences, *fContent, *fBackground;
  TpqSettingList fSettings;  // the engine's descriptions
};

}  // namespace quill
