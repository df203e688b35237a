#include "runtime/shell/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionButton>
#include <array>
#include <tuple>
#include <utility>

#include "common/version.h"
#include "runtime/platform/synth_midi.h"
#include "runtime/shell/qt_keys.h"

namespace zelk {
namespace {

// The main window's caption and the banner every run writes to the text window.
const std::string kNameAndVersion = std::string("Zelk ") + kVersion;
constexpr const char* kMessageCaption = "Zelk";
constexpr const char* kProgramFilter = "Zelk programs (*.zl *.zka *.zkx);;All files (*)";
// A text line holds at most 254 characters written at once (longer text would be dropped whole).
constexpr size_t kLongestWrittenLine = 254;

std::optional<QString> ChooseWithDialog(QWidget* parent, const QString& directory) {
  QString file = QFileDialog::getOpenFileName(parent, "Open", directory, kProgramFilter);
  if (file.isEmpty()) return std::nullopt;
  return file;
}

void ShowMessageBox(QWidget* parent, const QString& text, const QString& caption) {
  QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok | QMessageBox::Cancel, parent);
  box.exec();  // either button only closes it
}

std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The settings' keys.
constexpr const char* kMainPlaceKey = "windows/main";
constexpr const char* kTextPlaceKey = "windows/text";
constexpr const char* kGraphicPlaceKey = "windows/graphic";
constexpr const char* kKeepOnTopKey = "windows/keepOnTop";

// The text window is as wide as this many characters of its font at first start.
constexpr int kTextColumns = 80;
// Until the window manager has said how large its frames are: a guess on the large side, so
// that the first layout leaves gaps rather than overlaps.
constexpr QMargins kAssumedFrame{4, 32, 4, 6};
// How long the first start waits for the window manager's frames, and how often it looks.
constexpr int kSettleIntervalMs = 25;
constexpr int kSettleTicks = 80;

// The point size the controls' places were laid out for, and the faces tried, in this order,
// when the desktop's UI face is too wide for them: narrower faces common on Linux (fontconfig
// gives another face for a name it lacks; each is measured, not trusted).
constexpr int kControlPointSize = 8;
constexpr std::array<const char*, 5> kNarrowFaces{"Liberation Sans", "Arimo", "Nimbus Sans", "FreeSans",
                                                  "DejaVu Sans Condensed"};
// The largest and smallest pixel sizes of the UI face tried last.
constexpr int kLargestControlPixels = 10;
constexpr int kSmallestControlPixels = 8;
// Room left between a label's end and the next control.
constexpr int kLabelGap = 2;

// A window's frame margins as the window manager reported them (all zero until it has).
QMargins ReportedFrame(const QWidget* w) {
  const QRect f = w->frameGeometry(), c = w->geometry();
  return QMargins(c.left() - f.left(), c.top() - f.top(), f.right() - c.right(), f.bottom() - c.bottom());
}

// A window's place as the user left it (a maximized window's normal place).
QRect PlaceOf(const QWidget* w) {
  return (w->isMaximized() || w->isFullScreen()) && w->normalGeometry().isValid() ? w->normalGeometry()
                                                                                  : w->geometry();
}

// A window is within reach when a strip of its client area's top, below its title bar, lies on
// a screen (the title bar is then on it too, or nearly).
constexpr int kReachWidth = 64;
constexpr int kReachHeight = 16;
bool WithinReach(const QRect& r) {
  const QRect top(r.left(), r.top(), r.width(), kReachHeight);
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect piece = top.intersected(screen->availableGeometry());
    if (piece.width() >= kReachWidth && piece.height() == kReachHeight) return true;
  }
  return false;
}

// The available area of the screen that shows most of `r` (the primary screen if none does).
QRect AvailableAreaAt(const QRect& r) {
  QScreen* screen = QGuiApplication::screenAt(r.center());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
}

// Where a check box's or radio button's label ends, as the style lays it out: the label's
// place after the indicator, plus the text's width.
int LabelEnd(const QAbstractButton* button, QStyle::SubElement contents) {
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  const QRect place = button->style()->subElementRect(contents, &option, button);
  return place.left() + button->fontMetrics().horizontalAdvance(button->text());
}

}  // namespace

MainWindow::MainWindow(DesktopOptions options)
    : options_(std::move(options)),
      newButton_(new QPushButton("NEW", this)),
      startButton_(new QPushButton("START", this)),
      quitButton_(new QPushButton("QUIT", this)),
      groupBox1_(new ColourGroupBox(" Color ", this)),
      bit32Button_(new QRadioButton("32bit", groupBox1_)),
      bit16Button_(new QRadioButton("16bit", groupBox1_)),
      bit8Button_(new QRadioButton("8bit", groupBox1_)),
      throttleCheckBox_(new QCheckBox("Full Speed", this)),
      keepOnTopAction_(new QAction("Keep on Top", this)),
      arrangeAction_(new QAction("Arrange Windows", this)),
      textWindow_(std::make_unique<TextWindow>()),
      graphicWindow_(std::make_unique<GraphicWindow>()),
      text_(std::make_unique<cTextChannel>(*textWindow_)) {
  if (!options_.chooseFile) options_.chooseFile = ChooseWithDialog;
  if (!options_.showMessage) options_.showMessage = ShowMessageBox;
  setWindowTitle(QString::fromStdString(kNameAndVersion));
  setFixedSize(201, 113);
  newButton_->setGeometry(8, 8, 57, 25);
  startButton_->setGeometry(72, 8, 57, 25);
  quitButton_->setGeometry(136, 8, 57, 25);
  groupBox1_->setGeometry(8, 40, 185, 30);
  bit32Button_->setGeometry(40, 8, 49, 17);
  bit16Button_->setGeometry(88, 8, 49, 17);
  bit8Button_->setGeometry(136, 8, 41, 17);
  throttleCheckBox_->setGeometry(56, 80, 97, 25);
  bit32Button_->setChecked(true);
  FitControlsFont();

  settings_ = options_.settingsPath.isEmpty()
                  ? std::make_unique<QSettings>("Zelk", "zelk")
                  : std::make_unique<QSettings>(options_.settingsPath, QSettings::IniFormat);
  keepOnTopAction_->setCheckable(true);
  keepOnTopAction_->setChecked(settings_->value(kKeepOnTopKey, false).toBool());
  setWindowFlag(Qt::WindowStaysOnTopHint, keepOnTopAction_->isChecked());
  connect(keepOnTopAction_, &QAction::toggled, this, &MainWindow::SetKeepOnTop);
  connect(arrangeAction_, &QAction::triggered, this, [this] { ApplyPlaces(FirstStartPlaces()); });
  settleTimer_.setInterval(kSettleIntervalMs);
  connect(&settleTimer_, &QTimer::timeout, this, &MainWindow::SettleFirstPlaces);

  // Typed keys press no button; the accelerators do.
  for (QPushButton* button : {newButton_, startButton_, quitButton_}) button->installEventFilter(this);
  const std::array<std::pair<const char*, QPushButton*>, 3> accelerators{
      {{"Alt+N", newButton_}, {"Alt+S", startButton_}, {"Alt+Q", quitButton_}}};
  for (const auto& [keys, button] : accelerators)
    connect(new QShortcut(QKeySequence(keys), this), &QShortcut::activated, button, &QPushButton::click);

  connect(newButton_, &QPushButton::clicked, this, &MainWindow::NewButtonClick);
  connect(startButton_, &QPushButton::clicked, this, &MainWindow::StartButtonClick);
  connect(quitButton_, &QPushButton::clicked, this, &MainWindow::QuitButtonClick);
  // The depth takes effect at the next START.
  connect(bit32Button_, &QRadioButton::clicked, this, [this] { colourDepth_ = 32; });
  connect(bit16Button_, &QRadioButton::clicked, this, [this] { colourDepth_ = 16; });
  connect(bit8Button_, &QRadioButton::clicked, this, [this] { colourDepth_ = 8; });
  connect(throttleCheckBox_, &QCheckBox::clicked, this,
          [this] { control_->SetThrottleSetting(!throttleCheckBox_->isChecked()); ArmStepTimer(); });

  textWindow_->Output()->onKeyDown = [this](QKeyEvent* e) { KeyDown(e); };
  textWindow_->Output()->onKeyUp = [this](QKeyEvent* e) { KeyUp(e); };
  graphicWindow_->onKeyDown = [this](QKeyEvent* e) { KeyDown(e); };
  graphicWindow_->onKeyUp = [this](QKeyEvent* e) { KeyUp(e); };
  graphicWindow_->onMouseMove = [this](int x, int y, uint8_t state) { MouseMove(x, y, state); };
  graphicWindow_->onShowing = [this] { PlaceGraphicWindow(); };
  graphicWindow_->keepOnHide = [this] { return RunIsEnding(); };

  // Keys held when the app loses the keyboard would never see their release.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive) keys_.ReleaseAll();
  });

  stepTimer_.setSingleShot(true);
  stepTimer_.setTimerType(Qt::PreciseTimer);
  connect(&stepTimer_, &QTimer::timeout, this, &MainWindow::AppLoop);

  OpenMidi();
  cRuntimeHost host{&clock_, text_.get(), midi_.out.get(), &keys_, graphicWindow_.get()};
  host.randomSeed = &randomSeed_;
  host.guard = this;
  control_ = std::make_unique<RunControl>(host, kNameAndVersion);
  ShowState();
}

MainWindow::~MainWindow() {
  control_->FreeRun();  // the job refers to the windows and the MIDI output
}

void MainWindow::OpenMidi() {
  midi_ = OpenLiveMidi(options_.midi, options_.soundFont);
  if (!midi_.message.empty()) WriteLines(midi_.message + "\n");
}

// The controls' places were laid out for a narrow 8-point UI face; the UI faces of Linux desktops
// are wider, so the first face whose labels fit the places is taken: the desktop's UI face at
// 8 points, narrower faces at 8 points, the UI face at fewer pixels.
void MainWindow::FitControlsFont() {
  std::vector<QFont> candidates;
  QFont ui = QApplication::font();
  ui.setPointSize(kControlPointSize);
  candidates.push_back(ui);
  for (const char* face : kNarrowFaces) {
    QFont narrow(face);
    narrow.setPointSize(kControlPointSize);
    candidates.push_back(narrow);
  }
  for (int pixels = kLargestControlPixels; pixels >= kSmallestControlPixels; --pixels) {
    QFont smaller = ui;
    smaller.setPixelSize(pixels);
    candidates.push_back(smaller);
  }
  for (const QFont& font : candidates) {
    setFont(font);
    if (LabelsFit()) return;
  }
}

// Whether every label fits its control's place without reaching the next control: the radio
// buttons' labels end before the next radio button, the group box's title ends before the first
// one and its frame line passes above them, the check box's label fits its box.
bool MainWindow::LabelsFit() const {
  const std::array<QRadioButton*, 3> radios{bit32Button_, bit16Button_, bit8Button_};
  for (size_t i = 0; i < radios.size(); ++i) {
    const QRadioButton* r = radios[i];
    int room = r->width();
    if (i + 1 < radios.size()) room = std::min(room, radios[i + 1]->x() - r->x() - kLabelGap);
    if (LabelEnd(r, QStyle::SE_RadioButtonContents) > room) return false;
  }
  const QRect title = groupBox1_->TitleRect();
  if (title.right() + kLabelGap >= bit32Button_->x()) return false;
  if (groupBox1_->FrameRect().top() >= bit32Button_->y()) return false;
  return LabelEnd(throttleCheckBox_, QStyle::SE_CheckBoxContents) <= throttleCheckBox_->width();
}

QMargins MainWindow::FrameMargins(const QWidget* window) const {
  // A window not shown yet has the frame of the others (all but the main window are ordinary
  // resizable windows).
  const std::array<const QWidget*, 4> windows{window, textWindow_.get(), graphicWindow_.get(), this};
  for (const QWidget* w : windows) {
    const QMargins m = ReportedFrame(w);
    if (!m.isNull()) return m;
  }
  return kAssumedFrame;
}

WindowPlaces MainWindow::FirstStartPlaces() const {
  PlacementInput in;
  in.available = AvailableAreaAt(geometry());
  in.mainFrame = FrameMargins(this);
  in.textFrame = FrameMargins(textWindow_.get());
  in.graphicFrame = FrameMargins(graphicWindow_.get());
  in.mainSize = size();
  in.textWidth = textWindow_->WidthForColumns(kTextColumns);
  return WindowPlacement::FirstStart(in);
}

void MainWindow::ApplyPlaces(const WindowPlaces& places) {
  setGeometry(places.main);
  textWindow_->setGeometry(places.text);
  graphicWindow_->setGeometry(places.graphic);
}

// The places kept from the last time; a window without one (and every window at the first
// start) goes to its first-start place. At the first
// start the frames' sizes are only guessed until the windows are up; SettleFirstPlaces then lays
// them out again with the real ones.
void MainWindow::PlaceWindowsAtStart() {
  firstPlaces_ = FirstStartPlaces();
  const bool firstStart = !settings_->contains(kMainPlaceKey);
  WindowPlaces places = firstPlaces_;
  const std::array<std::pair<const char*, QRect*>, 3> kept{
      {{kMainPlaceKey, &places.main}, {kTextPlaceKey, &places.text}, {kGraphicPlaceKey, &places.graphic}}};
  for (const auto& [key, place] : kept) {
    const QRect saved = settings_->value(key).toRect();
    if (saved.isValid()) *place = saved;
  }
  places.main.setSize(size());  // fixed
  if (!firstStart) {
    // A window partly off the screen stays so; one out of reach (on a screen that is gone) is
    // brought onto the screen. The frames are not known before the windows are shown.
    for (QRect* place : {&places.main, &places.text, &places.graphic}) {
      if (!WithinReach(*place)) *place = WindowPlacement::KeepInside(*place, QMargins(), AvailableAreaAt(*place));
    }
  }
  ApplyPlaces(places);
  if (firstStart) {
    settleTicks_ = 0;
    settleTimer_.start();
  }
}

void MainWindow::SettleFirstPlaces() {
  const bool known = !ReportedFrame(this).isNull() && !ReportedFrame(textWindow_.get()).isNull();
  if (!known && ++settleTicks_ < kSettleTicks) return;
  settleTimer_.stop();
  if (!known) return;  // no window manager draws frames
  // Only windows still where the first layout put them move (not one the user or a run has
  // placed since).
  const WindowPlaces settled = FirstStartPlaces();
  const std::array<std::tuple<QWidget*, QRect, QRect>, 3> windows{{
      {this, firstPlaces_.main, settled.main},
      {textWindow_.get(), firstPlaces_.text, settled.text},
      {graphicWindow_.get(), firstPlaces_.graphic, settled.graphic},
  }};
  for (const auto& [window, laidOut, place] : windows) {
    if (window->geometry() == laidOut) window->setGeometry(place);
  }
  firstPlaces_ = settled;
}

// Before the run shows the graphic window: where it was, inside its screen, and clear of the
// main window.
void MainWindow::PlaceGraphicWindow() {
  GraphicWindow* g = graphicWindow_.get();
  const QMargins frame = FrameMargins(g);
  const QRect area = AvailableAreaAt(g->geometry());
  QRect place = WindowPlacement::KeepInside(g->geometry(), frame, area);
  place = WindowPlacement::ClearOf(place, frame, geometry().marginsAdded(FrameMargins(this)), area);
  g->setGeometry(place);
}

void MainWindow::SaveWindowPlaces() {
  settings_->setValue(kMainPlaceKey, PlaceOf(this));
  settings_->setValue(kTextPlaceKey, PlaceOf(textWindow_.get()));
  settings_->setValue(kGraphicPlaceKey, PlaceOf(graphicWindow_.get()));
  settings_->sync();
}

void MainWindow::SetKeepOnTop(bool on) {
  settings_->setValue(kKeepOnTopKey, on);
  settings_->sync();
  if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on) return;
  const bool visible = isVisible();
  const QRect place = geometry();
  setWindowFlag(Qt::WindowStaysOnTopHint, on);  // takes a shown window off the screen
  setGeometry(place);
  if (visible) show();
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(keepOnTopAction_);
  menu.addAction(arrangeAction_);
  menu.exec(event->globalPos());
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Space:
      case Qt::Key_Select:
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Escape:
        return true;  // a button with the focus is not pressed by typing
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Asked when the run hides the graphic window: at the end of a run (the last process ended, or
// a run-time error, which ends every process) the last frame stays in view until NEW or START.
bool MainWindow::RunIsEnding() {
  const cJob* job = control_->Job();
  return job != nullptr && (!control_->Running() || job->runErrorCode != 0);
}

void MainWindow::FormCreate() {
  colourDepth_ = 32;
  PlaceWindowsAtStart();
  show();
  textWindow_->show();
  if (!options_.programPath.isEmpty()) {
    chosenFile_ = options_.programPath;
    Handle(RunEvent::kFileChosen);
  } else if (std::optional<QString> file = options_.chooseFile(this, QDir::currentPath())) {
    chosenFile_ = *file;
    Handle(RunEvent::kFileChosen);
  }
  if (options_.start && FactsOf(state_).startEnabled) QTimer::singleShot(0, this, &MainWindow::StartButtonClick);
}

void MainWindow::StartButtonClick() { Handle(RunEvent::kStartPressed); }

void MainWindow::NewButtonClick() {
  QString directory = programPath_.isEmpty() ? QDir::currentPath() : QFileInfo(programPath_).absolutePath();
  std::optional<QString> file = options_.chooseFile(this, directory);
  if (!file) return;  // a cancelled dialog leaves everything as it was
  chosenFile_ = *file;
  Handle(RunEvent::kFileChosen);
}

void MainWindow::QuitButtonClick() { close(); }

void MainWindow::closeEvent(QCloseEvent* event) {
  if (Handle(RunEvent::kQuitPressed) == RunEffect::kDeferClose) {
    event->ignore();  // the step returns first (AppLoop closes the window then)
  } else {
    event->accept();
  }
}

void MainWindow::AppLoop() {
  if (state_ != RunState::kRunning) return;
  Handle(RunEvent::kStepBegins);
  const bool ended = control_->RunStep();
  // PAUSE, NEW or START ended a step that never ended by itself: name the process that held
  // the turn (not when the app is closing).
  if (FactsOf(state_).endsStep && state_ != RunState::kQuitAfterStep && !control_->StoppedProcess().empty()) {
    WriteLines(control_->StoppedProcess() + "\n");
    textWindow_->Sync();
  }
  Handle(ended ? RunEvent::kRunEnded : RunEvent::kStepReturned);
  if (state_ == RunState::kClosed) close();  // QUIT was pressed in the step
}

RunEffect MainWindow::Handle(RunEvent event) {
  const RunTransition next = NextRunState(state_, event);
  state_ = next.to;
  ShowState();
  Perform(next.effect);
  return next.effect;
}

void MainWindow::ShowState() {
  const RunStateFacts& facts = FactsOf(state_);
  startButton_->setText(facts.startCaption);
  startButton_->setEnabled(facts.startEnabled);
  newButton_->setEnabled(facts.newEnabled);
  ArmStepTimer();
}

// A stepped run's next step is due when the run control says; none is armed otherwise (no
// run, paused, in a step, or in text mode every process waits for a message).
void MainWindow::ArmStepTimer() {
  const int32_t ms = FactsOf(state_).stepped ? control_->MsUntilNextStep() : RunControl::kNoStepDue;
  if (ms == RunControl::kNoStepDue) {
    stepTimer_.stop();
  } else {
    stepTimer_.start(ms);
  }
}

void MainWindow::Perform(RunEffect effect) {
  switch (effect) {
    case RunEffect::kNone:
    case RunEffect::kDeferClose:
      break;
    case RunEffect::kStartRun:
      StartNewRun();
      break;
    case RunEffect::kPauseRun:
      control_->ToggleRunning();
      control_->SetThrottleSetting(!throttleCheckBox_->isChecked());
      SilenceMidi();
      break;
    case RunEffect::kTakeFile:
      programPath_ = chosenFile_;
      SilenceMidi();
      graphicWindow_->HideKeptFrame();  // the ended run's picture goes with it
      break;
    case RunEffect::kFreeRun:
      control_->FreeRun();
      textWindow_->Sync();
      break;
    case RunEffect::kClose:
      CloseApp();
      break;
  }
}

// Every START reads the file afresh, so a source fixed after an error runs at once.
void MainWindow::StartNewRun() {
  SilenceMidi();
  control_->FreeRun();
  PreparedProgram program = PrepareProgram(LocalPath(programPath_), options_.generation);
  if (program.status == PreparedProgram::Status::kCompileFailed) {
    graphicWindow_->Hide();
    WriteLines(program.diagnostics);
    textWindow_->Sync();
    Handle(RunEvent::kProgramRejected);
    return;
  }
  if (!program.warnings.empty()) WriteLines(program.warnings);  // above the run's banner
  LoadResult load = control_->StartJob(program, colourDepth_);
  if (!load.ok()) {
    control_->FreeRun();
    if (load.status == LoadStatus::BadNumber) {  // the file can be corrected and started again
      Handle(RunEvent::kProgramRejected);
      options_.showMessage(this, QString::fromStdString(DescribeLoadResult(load)), kMessageCaption);
    } else {
      Handle(RunEvent::kNoProgram);
      options_.showMessage(this, kFileNotFound, kMessageCaption);
    }
    return;
  }
  control_->BeginRun();
  control_->SetThrottleSetting(!throttleCheckBox_->isChecked());
  Handle(RunEvent::kRunBegun);
}

bool MainWindow::StopRequested() {
  // A step has run for a few million instructions: let the windows repaint and the user act.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  return FactsOf(state_).endsStep;
}

void MainWindow::CloseApp() {
  control_->FreeRun();
  SilenceMidi();
  SaveWindowPlaces();
  graphicWindow_->close();
  textWindow_->close();
  QCoreApplication::quit();
}

void MainWindow::KeyDown(QKeyEvent* event) {
  std::optional<uint16_t> code = VirtualKeyOfQtKey(event->key(), event->modifiers());
  if (!code) return;
  keys_.Set(*code, true);
  control_->SetKey(*code);  // repeats included; nothing without a run
}

void MainWindow::KeyUp(QKeyEvent* event) {
  if (event->isAutoRepeat()) return;
  if (std::optional<uint16_t> code = VirtualKeyOfQtKey(event->key(), event->modifiers())) keys_.Set(*code, false);
}

void MainWindow::MouseMove(int x, int y, uint8_t state) { control_->SetMouse(x, y, state); }

void MainWindow::SilenceMidi() {
  if (midi_.synth != nullptr) midi_.synth->AllSoundsOff();
}

void MainWindow::WriteLines(const std::string& text) {
  if (!text_->CurrentLine().empty()) text_->NewLine();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    text_->WriteText(std::string_view(text).substr(start, std::min(end - start, kLongestWrittenLine)));
    text_->NewLine();
    start = end + 1;
  }
}

}  // namespace zelk
