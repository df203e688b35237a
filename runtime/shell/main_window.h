// The main window of the desktop app: NEW, START/PAUSE, QUIT, the colour depth and "Full Speed",
// over the run control. It owns the text window and the graphic window and drives runs with a
// timer armed for the moment the next step is due (no busy loop): steps follow one another at
// once only while the run has work due now, a paused run has no timer at all.
//
// The window is in one of the run states of run_state.h at any time; the buttons, the step
// timer and the run guard follow the state, and every click and every end of a step goes
// through its table. A step that runs long (a process that never gives up its turn) stays under
// control: the interpreter asks the run guard every few million instructions, and the guard lets
// the window system deliver pending events. PAUSE, NEW and QUIT then end the step; whatever
// would free the run (a fresh START, closing the app) waits until the step has returned.
//
// The windows' places: the first start lays the three windows out side by side (window_places.h);
// the places the user gives them are kept in the settings file at QUIT, and restored at the next
// start. The graphic window is never shown over the main window, and it keeps the last frame of
// a run that has ended until NEW. The main window's context menu keeps it on top of other
// windows and lays the windows out afresh.
//
// Keys typed into the main window reach no program and press none of its buttons: Space, Return,
// Enter and Escape are held back from NEW, START/PAUSE and QUIT, which act on a click or on their
// accelerators (Alt+N, Alt+S, Alt+Q).
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTimer>
#include <QWidget>
#include <bitset>
#include <functional>
#include <memory>
#include <optional>

#include "runtime/platform/clocks.h"
#include "runtime/platform/midi_setup.h"
#include "runtime/run/run_control.h"
#include "runtime/shell/colour_group_box.h"
#include "runtime/shell/graphic_window.h"
#include "runtime/shell/run_state.h"
#include "runtime/shell/text_window.h"
#include "runtime/shell/window_places.h"
#include "runtime/vm/text_channel.h"

namespace zelk {

struct DesktopOptions {
  QString programPath;      // from the command line; empty: the open dialog at start-up
  bool start = false;       // press START once the windows are up
  MidiBackend midi = MidiBackend::kSynth;
  std::string soundFont;    // empty: $ZELK_SOUNDFONT or the system's General MIDI SoundFont
  CodeGeneration generation = CodeGeneration::kDefault;  // how .zl sources are compiled (-O)
  // The file that keeps the windows' places and the keep-on-top choice between starts; empty:
  // the user's (~/.config/Zelk/zelk.conf, under $XDG_CONFIG_HOME when it is set).
  QString settingsPath;
  // The dialogs, replaceable for tests: the open dialog (returns the chosen file or nothing)
  // and a message box (text, caption).
  std::function<std::optional<QString>(QWidget* parent, const QString& directory)> chooseFile;
  std::function<void(QWidget* parent, const QString& text, const QString& caption)> showMessage;
};

// The keys held down now, as the app's windows saw them (RAWKEY reads it).
class WindowKeyState final : public IKeyState {
 public:
  bool IsKeyDown(int virtualKey) override {
    return virtualKey >= 0 && virtualKey < kCodes && held_[static_cast<size_t>(virtualKey)];
  }
  void Set(uint16_t code, bool down) { held_[code] = down; }
  void ReleaseAll() { held_.reset(); }

 private:
  static constexpr int kCodes = 65536;
  std::bitset<kCodes> held_;
};

class MainWindow final : public QWidget, private IRunGuard {
  Q_OBJECT
 public:
  explicit MainWindow(DesktopOptions options);
  ~MainWindow() override;

  // What happens once the main window is shown: the program from the command line, or the
  // open dialog; START pressed when asked for.
  void FormCreate();

  // The controls and windows, for tests.
  QPushButton* NewButton() const { return newButton_; }
  QPushButton* StartButton() const { return startButton_; }
  QPushButton* QuitButton() const { return quitButton_; }
  QRadioButton* Bit32Button() const { return bit32Button_; }
  QRadioButton* Bit16Button() const { return bit16Button_; }
  QRadioButton* Bit8Button() const { return bit8Button_; }
  QCheckBox* ThrottleCheckBox() const { return throttleCheckBox_; }
  ColourGroupBox* ColourBox() const { return groupBox1_; }
  QAction* KeepOnTopAction() const { return keepOnTopAction_; }
  QAction* ArrangeAction() const { return arrangeAction_; }
  TextWindow* Text() const { return textWindow_.get(); }
  GraphicWindow* Graphic() const { return graphicWindow_.get(); }
  RunControl& Control() { return *control_; }
  RunState State() const { return state_; }
  bool Started() const { return FactsOf(state_).started; }
  int ColourDepth() const { return colourDepth_; }
  const QString& ProgramPath() const { return programPath_; }
  bool StepTimerActive() const { return stepTimer_.isActive(); }

  // The first-start places of the three windows on the main window's screen, with the frames
  // the window manager draws (as far as they are known yet).
  WindowPlaces FirstStartPlaces() const;
  // Whether the first start still waits for the window manager's frames to lay the windows out.
  bool PlacesSettling() const { return settleTimer_.isActive(); }

  // The key and mouse delivery of both windows.
  void KeyDown(QKeyEvent* event);
  void KeyUp(QKeyEvent* event);
  void MouseMove(int x, int y, uint8_t state);

 public slots:
  void NewButtonClick();
  void StartButtonClick();
  void QuitButtonClick();
  void AppLoop();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool StopRequested() override;  // the run guard
  // Moves to the state the table gives for event, shows it and does the row's effect.
  RunEffect Handle(RunEvent event);
  void ShowState();
  void ArmStepTimer();
  void Perform(RunEffect effect);
  void SilenceMidi();
  void StartNewRun();
  void CloseApp();
  void WriteLines(const std::string& text);
  void OpenMidi();
  void FitControlsFont();
  bool LabelsFit() const;
  void PlaceWindowsAtStart();
  void ApplyPlaces(const WindowPlaces& places);
  void SettleFirstPlaces();
  void PlaceGraphicWindow();
  void SaveWindowPlaces();
  void SetKeepOnTop(bool on);
  QMargins FrameMargins(const QWidget* window) const;
  bool RunIsEnding();

  DesktopOptions options_;
  QPushButton* newButton_;
  QPushButton* startButton_;
  QPushButton* quitButton_;
  ColourGroupBox* groupBox1_;
  QRadioButton* bit32Button_;
  QRadioButton* bit16Button_;
  QRadioButton* bit8Button_;
  QCheckBox* throttleCheckBox_;
  QAction* keepOnTopAction_;
  QAction* arrangeAction_;

  std::unique_ptr<QSettings> settings_;
  WindowPlaces firstPlaces_;   // as last applied at a first start, while the frames settle
  QTimer settleTimer_;
  int settleTicks_ = 0;
  std::unique_ptr<TextWindow> textWindow_;
  std::unique_ptr<GraphicWindow> graphicWindow_;
  MonotonicClock clock_;
  std::unique_ptr<cTextChannel> text_;
  WindowKeyState keys_;
  LiveMidi midi_;
  uint32_t randomSeed_ = 0;
  std::unique_ptr<RunControl> control_;

  RunState state_ = RunState::kNoFile;
  int colourDepth_ = 32;
  QString programPath_;
  QString chosenFile_;  // the file of the last kFileChosen, which kTakeFile makes the program
  QTimer stepTimer_;
};

}  // namespace zelk
