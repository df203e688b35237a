// The desktop app's main, graphic and text windows, driven as a user would (clicks, keys,
// mouse moves) under Qt's offscreen platform, with the dialogs replaced by scripted answers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "runtime/display/screen.h"
#include "runtime/platform/virtual_keys.h"
#include "runtime/shell/main_window.h"
#include "runtime/shell/qt_keys.h"
#include "runtime/vm/job.h"

namespace zelk {
namespace {

namespace fs = std::filesystem;

// Runs the event loop until cond holds or timeoutMs pass; whether it held.
template <typename Cond>
bool WaitFor(Cond cond, int timeoutMs = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!cond()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(::testing::TempDir()) / ("zelk-shell-" + std::to_string(getpid()) + "-" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    window_.reset();
    if (!HasFailure()) fs::remove_all(dir_);
  }

  QString Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return QString::fromStdString((dir_ / name).string());
  }

  // A main window whose open dialog answers from `answers` (nothing = Cancel) and whose
  // message boxes are recorded.
  MainWindow& Open(const QString& argument, bool create = true) {
    DesktopOptions options;
    options.programPath = argument;
    options.midi = MidiBackend::kNone;
    options.settingsPath = SettingsPath();
    options.chooseFile = [this](QWidget*, const QString&) -> std::optional<QString> {
      ++dialogs_;
      if (answers_.empty()) return std::nullopt;
      std::optional<QString> answer = answers_.front();
      answers_.pop_front();
      return answer;
    };
    options.showMessage = [this](QWidget*, const QString& text, const QString& caption) {
      messages_.push_back(caption + "|" + text);
    };
    window_ = std::make_unique<MainWindow>(std::move(options));
    if (create) window_->FormCreate();
    return *window_;
  }

  // The state of the main window's START button: caption, enabled.
  static std::string Start(const MainWindow& w) {
    return w.StartButton()->text().toStdString() + (w.StartButton()->isEnabled() ? "+" : "-");
  }

  // Each test keeps its window places and preferences in a file of its own.
  QString SettingsPath() const { return QString::fromStdString((dir_ / "zelk.conf").string()); }

  std::string Shown() {
    window_->Text()->Sync();
    return window_->Text()->ShownText().toStdString();
  }

  fs::path dir_;
  std::unique_ptr<MainWindow> window_;
  std::deque<std::optional<QString>> answers_;
  int dialogs_ = 0;
  std::vector<QString> messages_;
};

// Counts up in the text window, one number a step, for ever.
constexpr const char* kCounter = R"(class main {
  volatile int n;
  int INIT() { n = 0; }
  int RUN() { n = n + 1; Number(n); Char(13); Pause(5); }
  int EVENT() { }
}
)";

constexpr const char* kHello = R"(class main {
  int INIT() { String("hello"); Char(13); delete(); }
  int RUN() { }
  int EVENT() { }
}
)";

// Graphic mode for ever, drawing a number in the graphic text; keys and mouse are read by
// the tests from the job.
constexpr const char* kGraphic = R"(class main {
  int INIT() { GraphMode(); }
  int RUN() { gCursor(0); gNumber(SystemTime()); Pause(10); }
  int EVENT() { }
}
)";

constexpr const char* kNeverYields = R"(class main {
  volatile int n;
  int INIT() { String("looping"); Char(13); while (1) { n = n + 1; } }
  int RUN() { }
  int EVENT() { }
}
)";

TEST_F(ShellTest, StartUpWithAnArgumentOrTheDialog) {
  MainWindow& w = Open(Write("a.zl", kHello));
  EXPECT_EQ(dialogs_, 0);
  EXPECT_EQ(Start(w), "START+");
  EXPECT_EQ(w.windowTitle(), "Zelk 4.50");
  EXPECT_EQ(w.Text()->windowTitle(), "Zelk Text Window");
  EXPECT_EQ(w.Graphic()->windowTitle(), "Zelk Graphic Window");
  EXPECT_TRUE(w.Text()->isVisible());
  EXPECT_FALSE(w.Graphic()->isVisible());
  EXPECT_TRUE(w.Bit32Button()->isChecked());
  EXPECT_FALSE(w.ThrottleCheckBox()->isChecked());
  EXPECT_EQ(w.size(), QSize(201, 113));
  EXPECT_EQ(w.StartButton()->geometry(), QRect(72, 8, 57, 25));

  // Without an argument the dialog asks; cancelled, only NEW leads on.
  MainWindow& cancelled = Open("");
  EXPECT_EQ(dialogs_, 1);
  EXPECT_EQ(Start(cancelled), "START-");
  answers_ = {Write("b.zl", kHello)};
  cancelled.NewButton()->click();
  EXPECT_EQ(Start(cancelled), "START+");

  answers_ = {Write("c.zl", kHello)};
  MainWindow& chosen = Open("");
  EXPECT_EQ(Start(chosen), "START+");
  EXPECT_EQ(chosen.ProgramPath(), QString::fromStdString((dir_ / "c.zl").string()));
}

TEST_F(ShellTest, StartPauseStartRunsAFreshRunAndFinishDisablesStart) {
  MainWindow& w = Open(Write("counter.zl", kCounter));
  w.StartButton()->click();
  EXPECT_EQ(Start(w), "PAUSE+");
  EXPECT_TRUE(w.Started());
  ASSERT_TRUE(WaitFor([&] { return w.Text()->Lines().size() >= 4; }));  // the banner, 1, 2, ...
  w.StartButton()->click();  // PAUSE
  EXPECT_EQ(Start(w), "START+");
  EXPECT_FALSE(w.Started());
  EXPECT_TRUE(w.Control().HasRun());  // kept, not stepped
  EXPECT_FALSE(w.StepTimerActive());
  int64_t steps = w.Control().StepCount();
  QTest::qWait(100);
  EXPECT_EQ(w.Control().StepCount(), steps);
  std::string paused = Shown();

  const size_t pausedLines = w.Text()->Lines().size();
  w.StartButton()->click();  // a fresh run from the beginning
  ASSERT_TRUE(WaitFor([&] { return w.Text()->Lines().size() >= pausedLines + 2; }));
  w.StartButton()->click();
  std::string text = Shown();
  EXPECT_TRUE(text.starts_with(paused)) << text;  // the window is never cleared by the runtime
  // The banner of the new run takes the empty line the paused run left.
  EXPECT_EQ(text.find("\nZelk 4.50\n1\n", paused.size() - 1), paused.size() - 1) << text;

  // A program that ends: "[ finished ]", START disabled until NEW chooses a file.
  answers_ = {Write("hello.zl", kHello)};
  w.NewButton()->click();
  EXPECT_EQ(Start(w), "START+");
  w.StartButton()->click();
  ASSERT_TRUE(WaitFor([&] { return !w.Control().HasRun(); }));
  EXPECT_EQ(Start(w), "START-");
  EXPECT_TRUE(w.Started());
  EXPECT_TRUE(Shown().ends_with("Zelk 4.50\nhello\n\n[ finished ]\n")) << Shown();
  EXPECT_FALSE(w.Graphic()->isVisible());
  answers_ = {std::nullopt};
  w.NewButton()->click();  // cancelled: nothing changes
  EXPECT_EQ(Start(w), "START-");
  answers_ = {Write("hello.zl", kHello)};
  w.NewButton()->click();
  EXPECT_EQ(Start(w), "START+");
}

TEST_F(ShellTest, MissingFileAndBadProgramLines) {
  MainWindow& w = Open(QString::fromStdString((dir_ / "missing.zkx").string()));
  w.StartButton()->click();
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Zelk| File not found ");
  EXPECT_EQ(Start(w), "START-");
  EXPECT_FALSE(w.Control().HasRun());

  // An empty file is not a program either; a line that is not a number is named.
  answers_ = {Write("empty.zkx", "")};
  w.NewButton()->click();
  w.StartButton()->click();
  EXPECT_EQ(messages_.back(), "Zelk| File not found ");
  answers_ = {Write("bad.zkx", "00000000\nzz\n")};
  w.NewButton()->click();
  w.StartButton()->click();
  EXPECT_EQ(messages_.back(), "Zelk|line 2: \"zz\" is not a hexadecimal word");
  EXPECT_EQ(Start(w), "START+");  // the file can be mended and started again
  // A line of a file that is not text is shown with its control bytes escaped.
  answers_ = {Write("binary.zkx", "\x1b[2J\x7f" "ELF\n")};
  w.NewButton()->click();
  w.StartButton()->click();
  EXPECT_EQ(messages_.back(), "Zelk|line 1: \"\\x1b[2J\\x7fELF\" is not a hexadecimal word");
}

TEST_F(ShellTest, CompileErrorIsShownAndTheMendedFileRuns) {
  QString path = Write("broken.zl", "class main {\n  int INIT() { Number(1 +); }\n}\n");
  MainWindow& w = Open(path);
  w.StartButton()->click();
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(Start(w), "START+");
  PreparedProgram prepared = PrepareProgram(path.toStdString());
  ASSERT_EQ(prepared.status, PreparedProgram::Status::kCompileFailed);
  EXPECT_EQ(Shown(), prepared.diagnostics);  // the compiler's report, line for line
  Write("broken.zl", kHello);
  w.StartButton()->click();
  ASSERT_TRUE(WaitFor([&] { return !w.Control().HasRun(); }));
  EXPECT_TRUE(Shown().ends_with("Zelk 4.50\nhello\n\n[ finished ]\n")) << Shown();
}

// The compiler's warnings stand above the run's banner and its hints below its report, as zlc
// prints them; a warning does not keep the program from running.
TEST_F(ShellTest, CompilerWarningsAndHintsAreShownInTheTextWindow) {
  QString path = Write("warn.zl",
                       "class main {\n"
                       "  int INIT() { Note(0, 60); String(\"hello\"); Char(13); delete(); }\n"
                       "  int RUN() { }\n"
                       "  int EVENT() { }\n"
                       "}\n");
  MainWindow& w = Open(path);
  w.StartButton()->click();
  ASSERT_TRUE(WaitFor([&] { return !w.Control().HasRun(); }));
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(Shown(), path.toStdString() +
                         ":2: warning: Note takes 3 arguments (channel, key, velocity); 2 given, the missing ones "
                         "count as 0\nZelk 4.50\nhello\n\n[ finished ]\n");

  path = Write("typo.zl", "class main {\n  int INIT() { whlie (1) { } }\n}\n");
  MainWindow& typo = Open(path);
  typo.StartButton()->click();
  EXPECT_EQ(Start(typo), "START+");
  PreparedProgram prepared = PrepareProgram(path.toStdString());
  ASSERT_EQ(prepared.status, PreparedProgram::Status::kCompileFailed);
  EXPECT_TRUE(prepared.diagnostics.ends_with("     Symbol :<whlie>\ndid you mean while?\n")) << prepared.diagnostics;
  EXPECT_EQ(Shown(), prepared.diagnostics);
}

TEST_F(ShellTest, DepthAndFullSpeedChanges) {
  MainWindow& w = Open(Write("graphic.zl", kGraphic));
  w.StartButton()->click();
  ASSERT_TRUE(WaitFor([&] { return w.Control().GraphicMode(); }));
  EXPECT_EQ(w.Control().Screen()->BitsPerPixel(), 32);
  EXPECT_TRUE(w.Graphic()->isVisible());
  w.Bit8Button()->click();  // takes effect at the next START
  EXPECT_EQ(w.Control().Screen()->BitsPerPixel(), 32);
  EXPECT_GT(w.Control().MsUntilNextStep(), -1);
  // Full Speed switches the throttle off at once: the next step is due now.
  w.ThrottleCheckBox()->click();
  EXPECT_FALSE(w.Control().Job()->throttle);
  EXPECT_EQ(w.Control().MsUntilNextStep(), 0);
  w.ThrottleCheckBox()->click();
  EXPECT_TRUE(w.Control().Job()->throttle);
  w.StartButton()->click();  // PAUSE
  w.StartButton()->click();  // START
  ASSERT_TRUE(WaitFor([&] { return w.Control().GraphicMode(); }));
  EXPECT_EQ(w.Control().Screen()->BitsPerPixel(), 8);
  ASSERT_TRUE(WaitFor([&] { return w.Graphic()->PresentedFrames() > 2; }));
  EXPECT_EQ(w.Graphic()->Frame().format(), QImage::Format_Indexed8);
  w.Bit16Button()->click();
  w.StartButton()->click();
  w.StartButton()->click();
  ASSERT_TRUE(WaitFor([&] { return w.Control().GraphicMode() && w.Graphic()->PresentedFrames() > 5; }));
  EXPECT_EQ(w.Graphic()->Frame().format(), QImage::Format_RGB555);
}

TEST_F(ShellTest, KeyTableMapsQtKeysToVirtualKeys) {
  struct Case {
    int qtKey;
    Qt::KeyboardModifiers modifiers;
    std::optional<uint16_t> code;
  };
  const Case cases[] = {
      {Qt::Key_A, Qt::NoModifier, 'A'},        {Qt::Key_Z, Qt::ShiftModifier, 'Z'},
      {Qt::Key_7, Qt::NoModifier, '7'},        {Qt::Key_7, Qt::KeypadModifier, kNumpad7},
      {Qt::Key_Ampersand, Qt::ShiftModifier, '7'}, {Qt::Key_F1, Qt::NoModifier, 112},
      {Qt::Key_F12, Qt::NoModifier, 123},      {Qt::Key_Left, Qt::NoModifier, 37},
      {Qt::Key_Down, Qt::KeypadModifier, 40},  {Qt::Key_Return, Qt::NoModifier, 13},
      {Qt::Key_Enter, Qt::KeypadModifier, 13}, {Qt::Key_Escape, Qt::NoModifier, 27},
      {Qt::Key_Space, Qt::NoModifier, 32},     {Qt::Key_Home, Qt::NoModifier, 36},
      {Qt::Key_PageDown, Qt::NoModifier, 34},  {Qt::Key_Delete, Qt::NoModifier, 46},
      {Qt::Key_Shift, Qt::ShiftModifier, 16},  {Qt::Key_Control, Qt::ControlModifier, 17},
      {Qt::Key_Alt, Qt::AltModifier, 18},      {Qt::Key_Plus, Qt::KeypadModifier, kAdd},
      {Qt::Key_Plus, Qt::ShiftModifier, kEquals}, {Qt::Key_Colon, Qt::ShiftModifier, kSemicolon},
      {Qt::Key_Slash, Qt::KeypadModifier, kDivide}, {Qt::Key_BracketLeft, Qt::NoModifier, kLeftBracket},
      {Qt::Key_Backspace, Qt::NoModifier, 8},  {Qt::Key_Tab, Qt::NoModifier, 9},
      {Qt::Key_VolumeUp, Qt::NoModifier, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(VirtualKeyOfQtKey(c.qtKey, c.modifiers), c.code) << c.qtKey;
  // Every code the desktop delivers has a name in the input scripts' list.
  for (const Case& c : cases) {
    if (c.code && (*c.code < '0' || *c.code > 'Z')) {
      EXPECT_FALSE(NameOfVirtualKey(*c.code).empty()) << *c.code;
    }
  }
  EXPECT_EQ(MouseStateOf(Qt::ShiftModifier | Qt::ControlModifier, Qt::LeftButton | Qt::MiddleButton, true),
            kMouseShift | kMouseCtrl | kMouseLeft | kMouseMiddle | kMouseDouble);
}

TEST_F(ShellTest, KeysAndMouseReachTheRunningProgram) {
  MainWindow& w = Open(Write("graphic.zl", kGraphic));
  GraphicWindow* g = w.Graphic();
  QTest::mouseMove(g, QPoint(10, 10));  // no run: nothing happens
  QTest::keyClick(g, Qt::Key_A);
  w.StartButton()->click();
  ASSERT_TRUE(WaitFor([&] { return w.Control().GraphicMode(); }));
  cJob* job = w.Control().Job();
  EXPECT_EQ(job->lastKey, 0);
  QTest::keyClick(&w, Qt::Key_B);  // the main window delivers no keys
  EXPECT_EQ(job->lastKey, 0);
  QTest::keyPress(g, Qt::Key_Left);
  EXPECT_EQ(job->lastKey, 37);
  EXPECT_TRUE(job->IsKeyDown(37));
  QTest::keyRelease(g, Qt::Key_Left);
  EXPECT_FALSE(job->IsKeyDown(37));
  QTest::keyClick(w.Text()->Output(), Qt::Key_F5);
  EXPECT_EQ(job->lastKey, 116);

  // Twice the size: the image is scaled and positions come back in its own pixels.
  g->resize(1280, 960);
  EXPECT_EQ(g->ImageRect(), QRect(0, 0, 1280, 960));
  QMouseEvent move(QEvent::MouseMove, QPointF(640, 480), QPointF(640, 480), Qt::NoButton, Qt::LeftButton,
                   Qt::ShiftModifier);
  QCoreApplication::sendEvent(g, &move);
  EXPECT_EQ(job->mouseX, 320);
  EXPECT_EQ(job->mouseY, 240);
  EXPECT_EQ(job->mouseState, kMouseShift | kMouseLeft);
  // A wide window: black bars at the sides, the image in the middle.
  g->resize(1000, 480);
  EXPECT_EQ(g->ImageRect(), QRect(180, 0, 640, 480));
  EXPECT_EQ(g->ToImage(QPointF(100, 100)), QPoint(0, 100));
  EXPECT_EQ(g->ToImage(QPointF(819.9, 479.9)), QPoint(639, 479));
}

TEST_F(ShellTest, TextWindowKeepsTheChannelsLineRules) {
  MainWindow& w = Open("", false);
  cTextChannel channel(*w.Text());
  channel.WriteText("abc");
  channel.WriteText(std::string(300, 'x'));  // too long for the line: dropped whole
  channel.NewLine();
  channel.WriteText("gone");
  channel.PutChar(18);  // blanks the line
  channel.WriteText("kept");
  channel.PutChar(13);
  channel.WriteNumber(-42);
  EXPECT_EQ(Shown(), "abc\nkept\n-42");
  channel.PutChar(12);
  channel.WriteText("fresh");
  EXPECT_EQ(Shown(), "fresh");
  EXPECT_EQ(w.Text()->Lines(), std::vector<std::string>{"fresh"});
}

TEST_F(ShellTest, ManyLinesStayResponsiveAndTheViewFollowsTheEnd) {
  MainWindow& w = Open(Write("lines.zl", R"(class main {
  int INIT() { volatile int i; for (i = 1; i <= 100000; i = i + 1) { Number(i); Char(13); } delete(); }
  int RUN() { }
  int EVENT() { }
}
)"));
  w.Text()->show();
  w.StartButton()->click();
  ASSERT_TRUE(WaitFor([&] { return !w.Control().HasRun(); }, 60000));
  std::string text = Shown();
  EXPECT_TRUE(text.ends_with("\n99999\n100000\n\n[ finished ]\n"));
  // The banner, 100,000 numbers, an empty line, "[ finished ]" and the new empty line.
  EXPECT_EQ(w.Text()->Output()->document()->blockCount(), 1 + 100000 + 3);
  QScrollBar* bar = w.Text()->Output()->verticalScrollBar();
  EXPECT_EQ(bar->value(), bar->maximum());
}

// A run whose processes pause or wait is not stepped until one can run again: the step timer
// is armed for the end of the Pause, and not at all while every process waits for a message.
TEST_F(ShellTest, WaitingRunIsNotSteppedUntilAProcessCanRun) {
  const char* pausing = "class main {\n  int INIT() { String(\"pausing\"); Char(13); Pause(100000); }\n"
                        "  int RUN() { }\n  int EVENT() { }\n}\n";
  const char* waiting = "class main {\n  int INIT() { String(\"waiting\"); Char(13); }\n"
                        "  int RUN() { Wait(); }\n  int EVENT() { }\n}\n";
  MainWindow& w = Open(Write("pause.zl", pausing));
  for (const char* expected : {"pausing\n", "waiting\n"}) {
    w.StartButton()->click();
    ASSERT_TRUE(WaitFor([&] { return Shown().ends_with(expected); })) << expected;
    const int64_t steps = w.Control().StepCount();
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_LE(w.Control().StepCount(), steps + 1) << expected;
    EXPECT_TRUE(w.Control().Running()) << expected;
    EXPECT_EQ(Start(w), "PAUSE+");
    if (std::string(expected) == "pausing\n") {
      EXPECT_TRUE(w.StepTimerActive());
      EXPECT_GT(w.Control().MsUntilNextStep(), 90000);
    } else {
      EXPECT_FALSE(w.StepTimerActive());
    }
    w.StartButton()->click();  // PAUSE
    answers_ = {Write("wait.zl", waiting)};
    w.NewButton()->click();
  }
}

TEST_F(ShellTest, NeverYieldingProgramCanBePausedAndQuit) {
  const QString path = Write("forever.zl", kNeverYields);
  MainWindow& w = Open(path);
  w.StartButton()->click();
  // PAUSE pressed while the step runs: the step ends at the guard's next question, and the text
  // window names the process that held the turn and its source line.
  QTimer::singleShot(300, &w, [&] { w.StartButton()->click(); });
  ASSERT_TRUE(WaitFor([&] { return !w.Control().Running(); }, 10000));
  EXPECT_EQ(Start(w), "START+");
  EXPECT_TRUE(Shown().ends_with("looping\nthe process in slot 0 had not given up its turn; it was at " +
                                path.toStdString() + ":3 in main.INIT\n"))
      << Shown();
  // A fresh START, then QUIT inside the step: the app closes once the step has returned.
  w.StartButton()->click();
  bool quitClicked = false;
  QTimer::singleShot(300, &w, [&] { quitClicked = true; w.QuitButton()->click(); });
  ASSERT_TRUE(WaitFor([&] { return quitClicked && !w.isVisible(); }, 10000));
  EXPECT_FALSE(w.Control().HasRun());
}

// The first-start layout on screens of several sizes, with the frames of two window managers:
// no window covers another, every frame is inside the screen's available area, the picture
// keeps its 4:3 shape at 640x480 when there is room, and the text window is 80 columns wide
// unless the screen is too narrow for both.
TEST(WindowPlacementTest, FirstStartLayoutOnCommonScreens) {
  struct Case {
    QRect available;
    QMargins frame;            // of the resizable windows; the main window's has no bottom handle
    bool fullSizePicture;      // 640x480
    bool fullWidthText;        // 80 columns
  };
  const QMargins openbox(1, 20, 1, 5), thick(4, 37, 4, 4);
  const Case cases[] = {
      {QRect(0, 0, 1280, 800), openbox, false, true},  {QRect(0, 0, 1366, 768), openbox, true, true},
      {QRect(0, 0, 1280, 800), thick, false, true},    {QRect(0, 0, 1366, 768), thick, true, true},
      {QRect(0, 0, 1920, 1080), openbox, true, true},  {QRect(0, 27, 1366, 741), openbox, true, true},
      {QRect(0, 0, 1024, 768), openbox, false, true},  {QRect(0, 0, 800, 600), openbox, false, false},
      {QRect(1920, 0, 1600, 900), thick, true, true},
  };
  const int textWidth = 650;
  for (const Case& c : cases) {
    PlacementInput in;
    in.available = c.available;
    in.mainFrame = QMargins(c.frame.left(), c.frame.top(), c.frame.right(), 1);
    in.textFrame = in.graphicFrame = c.frame;
    in.mainSize = QSize(201, 113);
    in.textWidth = textWidth;
    const WindowPlaces p = WindowPlacement::FirstStart(in);
    SCOPED_TRACE(::testing::Message() << c.available.width() << "x" << c.available.height() << " at "
                                      << c.available.x() << "," << c.available.y() << ", title " << c.frame.top());
    const QRect main = p.main.marginsAdded(in.mainFrame), text = p.text.marginsAdded(c.frame),
                graphic = p.graphic.marginsAdded(c.frame);
    for (const QRect& r : {main, text, graphic}) EXPECT_TRUE(c.available.contains(r)) << r.x() << "," << r.y();
    EXPECT_FALSE(main.intersects(text));
    EXPECT_FALSE(main.intersects(graphic));
    EXPECT_FALSE(text.intersects(graphic));
    EXPECT_EQ(main.topLeft(), c.available.topLeft() + QPoint(8, 8));
    EXPECT_EQ(p.main.size(), QSize(201, 113));
    EXPECT_EQ(text.top(), main.bottom() + 1 + 8);         // below the main window
    EXPECT_EQ(graphic.left(), text.right() + 1 + 8);      // right of the text window
    EXPECT_EQ(p.text.width() == textWidth, c.fullWidthText);
    EXPECT_EQ(p.graphic.size() == QSize(640, 480), c.fullSizePicture) << p.graphic.width();
    EXPECT_NEAR(p.graphic.width() * 3, p.graphic.height() * 4, 4);
    EXPECT_GE(p.graphic.width(), 320);
  }
}

// A window placed clear of another: unchanged when it is clear, else moved to the side with the
// most room, as close as it allows, smaller (same shape) only when no side holds it whole.
TEST(WindowPlacementTest, ClearOfMovesAWindowOffAnother) {
  const QRect area(0, 0, 1280, 800);
  const QMargins frame(1, 20, 1, 5);
  const QRect mainFrame(8, 8, 203, 134);
  struct Case {
    QRect client;
    QRect expected;
  };
  const Case cases[] = {
      {QRect(669, 28, 602, 451), QRect(669, 28, 602, 451)},  // clear: unchanged
      {QRect(100, 50, 640, 480), QRect(220, 50, 640, 480)},  // to the right, at the same height
      {QRect(1, 20, 640, 480), QRect(220, 20, 640, 480)},
      // Too wide for the right-hand side: below the main window, whole.
      {QRect(100, 50, 1200, 500), QRect(79, 170, 1200, 500)},
      // Nowhere whole: scaled down on the side where it stays largest.
      {QRect(50, 30, 1100, 780), QRect(220, 30, 1059, 751)},
  };
  for (const Case& c : cases) {
    const QRect placed = WindowPlacement::ClearOf(c.client, frame, mainFrame, area);
    EXPECT_EQ(placed, c.expected) << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
    EXPECT_FALSE(placed.marginsAdded(frame).intersects(mainFrame));
    EXPECT_TRUE(area.contains(placed.marginsAdded(frame)));
  }
  // Kept inside: a window off the screen comes back, one larger than the screen shrinks.
  EXPECT_EQ(WindowPlacement::KeepInside(QRect(1500, -50, 640, 480), frame, area), QRect(639, 20, 640, 480));
  EXPECT_EQ(WindowPlacement::KeepInside(QRect(0, 0, 1600, 1200), frame, area), QRect(1, 20, 1033, 775));
}

// The text window at first start shows a line of 80 characters whole; a longer line is not
// wrapped but scrolled to.
TEST_F(ShellTest, TextWindowShowsEightyColumns) {
  MainWindow& w = Open(Write("a.zl", kHello));
  TextWindow* t = w.Text();
  EXPECT_EQ(t->width(), t->WidthForColumns(80));
  cTextChannel channel(*t);
  channel.WriteText(std::string(80, 'W'));
  t->Sync();
  QCoreApplication::processEvents();
  QScrollBar* bar = t->Output()->horizontalScrollBar();
  EXPECT_EQ(bar->maximum(), 0);
  channel.WriteText("W");
  t->Sync();
  QCoreApplication::processEvents();
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(t->Output()->document()->blockCount(), 1);
}

// A window's place and size, and the keep-on-top choice, are kept in the settings file from
// QUIT to the next start; the first start lays the windows out.
TEST_F(ShellTest, WindowPlacesAndKeepOnTopAreKeptBetweenStarts) {
  MainWindow& first = Open(Write("a.zl", kHello));
  ASSERT_TRUE(WaitFor([&] { return !first.PlacesSettling(); }));
  const WindowPlaces laidOut = first.FirstStartPlaces();
  EXPECT_EQ(first.geometry(), laidOut.main);
  EXPECT_EQ(first.Text()->geometry(), laidOut.text);
  EXPECT_EQ(first.Graphic()->geometry(), laidOut.graphic);
  EXPECT_FALSE(first.KeepOnTopAction()->isChecked());
  const QRect main(30, 60, 201, 113), text(300, 200, 420, 300), graphic(250, 20, 500, 375);
  first.setGeometry(main);
  first.Text()->setGeometry(text);
  first.Graphic()->setGeometry(graphic);
  first.KeepOnTopAction()->trigger();
  EXPECT_TRUE(first.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(first.isVisible());
  EXPECT_EQ(first.geometry(), main);
  first.QuitButton()->click();

  MainWindow& second = Open(Write("a.zl", kHello));
  EXPECT_EQ(second.geometry(), main);
  EXPECT_EQ(second.Text()->geometry(), text);
  EXPECT_EQ(second.Graphic()->geometry(), graphic);
  EXPECT_TRUE(second.KeepOnTopAction()->isChecked());
  EXPECT_TRUE(second.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  // Arrange Windows lays them out as at the first start; keep on top can be switched off.
  second.ArrangeAction()->trigger();
  EXPECT_EQ(second.Text()->geometry(), laidOut.text);
  second.KeepOnTopAction()->trigger();
  EXPECT_FALSE(second.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  second.close();
  MainWindow& third = Open(Write("a.zl", kHello));
  EXPECT_FALSE(third.PlacesSettling());  // not a first start
  EXPECT_FALSE(third.KeepOnTopAction()->isChecked());
  EXPECT_EQ(third.Text()->geometry(), laidOut.text);

  // A window pushed partly off the 1366x768 screen stays there; one on a screen that is gone
  // comes back onto this one.
  const QRect partlyOff(900, 500, 640, 480), gone(2000, 100, 640, 480);
  third.Text()->setGeometry(partlyOff);
  third.Graphic()->setGeometry(gone);
  third.close();
  MainWindow& fourth = Open(Write("a.zl", kHello));
  EXPECT_EQ(fourth.Text()->geometry(), partlyOff);
  EXPECT_EQ(fourth.Graphic()->geometry(), QRect(726, 100, 640, 480));
}

// The graphic window never comes up over the main window: not at its first showing, and not
// when it is shown again after the main window was moved to where it had been.
TEST_F(ShellTest, GraphicWindowIsNeverShownOverTheMainWindow) {
  MainWindow& w = Open(Write("graphic.zl", kGraphic));
  GraphicWindow* g = w.Graphic();
  g->setGeometry(QRect(w.geometry().topLeft() + QPoint(20, 20), QSize(400, 300)));  // as if left there
  w.StartButton()->click();
  ASSERT_TRUE(WaitFor([&] { return g->isVisible(); }));
  EXPECT_FALSE(g->geometry().intersects(w.geometry()));
  EXPECT_EQ(g->size(), QSize(400, 300));
  w.StartButton()->click();  // PAUSE
  w.move(g->geometry().center());
  w.StartButton()->click();  // a fresh run shows the window again
  ASSERT_TRUE(WaitFor([&] { return g->isVisible(); }));
  EXPECT_FALSE(g->geometry().intersects(w.geometry()));
}

// Space, Return, Enter and Escape typed into the main window press none of its buttons,
// whichever has the focus; the accelerators and clicks do.
TEST_F(ShellTest, KeysTypedIntoTheMainWindowPressNoButton) {
  MainWindow& w = Open(Write("counter.zl", kCounter));
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  w.StartButton()->click();
  ASSERT_EQ(Start(w), "PAUSE+");
  const Qt::Key keys[] = {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape};
  for (QPushButton* button : {w.StartButton(), w.NewButton(), w.QuitButton()}) {
    button->setFocus();
    for (Qt::Key key : keys) QTest::keyClick(button, key);
    QTest::keyClick(&w, Qt::Key_Space);
  }
  EXPECT_EQ(Start(w), "PAUSE+");
  EXPECT_EQ(dialogs_, 0);
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(w.Control().Running());

  QTest::keyClick(&w, Qt::Key_S, Qt::AltModifier);  // PAUSE
  EXPECT_EQ(Start(w), "START+");
  answers_ = {std::nullopt};
  QTest::keyClick(&w, Qt::Key_N, Qt::AltModifier);
  EXPECT_EQ(dialogs_, 1);
  QTest::keyClick(&w, Qt::Key_Q, Qt::AltModifier);
  EXPECT_FALSE(w.isVisible());
}

// At the end of a run the graphic window keeps its last frame in view until NEW chooses a file:
// when the last process ends, when Escape stops a game, after a run-time error (here in a
// process that runs after the one that then ends in the next step). A program's own TextMode
// still hides it.
TEST_F(ShellTest, GraphicWindowKeepsTheLastFrameOfAnEndedRun) {
  const std::string tail = "  int EVENT() { }\n}\n";
  const std::string ends = "class main {\n  volatile int n;\n  int INIT() { GraphMode(); }\n"
                           "  int RUN() { gCursor(0); gNumber(n); n = n + 1; if (n == 5) { delete() } }\n" + tail;
  const std::string escape = "class main {\n  int INIT() { GraphMode(); }\n"
                             "  int RUN() { if (InKey() == 27) { Stop() } gCursor(0); gNumber(SystemTime()); }\n" + tail;
  const std::string error = "class Faulty {\n  volatile int z;\n  int INIT() { }\n"
                            "  int RUN() { Pause(30); Number(1 / z); }\n" + tail +
                            "class main {\n  int INIT() { GraphMode(); new(Faulty, 100); }\n"
                            "  int RUN() { gCursor(0); gNumber(SystemTime()); }\n" + tail;
  MainWindow& w = Open(Write("ends.zl", ends));
  GraphicWindow* g = w.Graphic();
  const auto runToTheEnd = [&](const std::function<void()>& act) {
    w.StartButton()->click();
    EXPECT_TRUE(WaitFor([&] { return g->PresentedFrames() > 2; }));
    if (act) act();
    EXPECT_TRUE(WaitFor([&] { return !w.Control().HasRun(); }));
    EXPECT_TRUE(g->isVisible());
    EXPECT_TRUE(g->KeepsLastFrame());
  };
  runToTheEnd(nullptr);
  EXPECT_EQ(w.Control().Outcome(), RunOutcome::kFinished);
  answers_ = {std::nullopt};
  w.NewButton()->click();  // cancelled: nothing changes
  EXPECT_TRUE(g->isVisible());
  answers_ = {Write("escape.zl", escape)};
  w.NewButton()->click();
  EXPECT_FALSE(g->isVisible());  // the picture goes with the program
  runToTheEnd([&] { QTest::keyClick(g, Qt::Key_Escape); });
  EXPECT_EQ(w.Control().Outcome(), RunOutcome::kFinished);
  answers_ = {Write("error.zl", error)};
  w.NewButton()->click();
  runToTheEnd(nullptr);
  EXPECT_EQ(w.Control().Outcome(), RunOutcome::kRunError);
  EXPECT_NE(Shown().find("Divided by 0"), std::string::npos);

  // A program that goes back to text mode and runs on: the window goes at once.
  answers_ = {Write("text.zl", "class main {\n  volatile int n;\n  int INIT() { GraphMode(); }\n"
                               "  int RUN() { n = n + 1; if (n == 5) { TextMode(); Pause(300); delete() } }\n" +
                               tail)};
  w.NewButton()->click();
  EXPECT_FALSE(g->isVisible());
  const int64_t framesBefore = g->PresentedFrames();
  w.StartButton()->click();
  ASSERT_TRUE(WaitFor([&] { return g->PresentedFrames() > framesBefore && !g->isVisible(); }));
  EXPECT_TRUE(w.Control().HasRun());
  ASSERT_TRUE(WaitFor([&] { return !w.Control().HasRun(); }));
  EXPECT_FALSE(g->isVisible());
}

// The main window's controls keep their places and sizes; the font is chosen so that every label
// ends before the next control, and the group box's title and frame line stay clear of the radio
// buttons.
TEST_F(ShellTest, MainWindowLabelsFitTheirControls) {
  MainWindow& w = Open(Write("a.zl", kHello));
  EXPECT_EQ(w.ColourBox()->geometry(), QRect(8, 40, 185, 30));
  EXPECT_EQ(w.ColourBox()->title(), " Color ");
  const std::array<QRadioButton*, 3> radios{w.Bit32Button(), w.Bit16Button(), w.Bit8Button()};
  const std::array<QRect, 3> places{QRect(40, 8, 49, 17), QRect(88, 8, 49, 17), QRect(136, 8, 41, 17)};
  for (size_t i = 0; i < radios.size(); ++i) {
    QRadioButton* r = radios[i];
    EXPECT_EQ(r->geometry(), places[i]);
    QStyleOptionButton option;
    option.initFrom(r);
    option.text = r->text();
    const int labelEnd = r->x() + r->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, r).left() +
                         r->fontMetrics().horizontalAdvance(r->text());
    const int limit = i + 1 < radios.size() ? radios[i + 1]->x() : r->geometry().right() + 1;
    EXPECT_LT(labelEnd, limit) << r->text().toStdString();
  }
  EXPECT_LT(w.ColourBox()->TitleRect().right(), w.Bit32Button()->x());
  EXPECT_LT(w.ColourBox()->FrameRect().top(), w.Bit32Button()->y());
  EXPECT_EQ(w.ColourBox()->FrameRect().bottom(), 29);
}

}  // namespace
}  // namespace zelk

int main(int argc, char** argv) {
  // The offscreen platform's screen is 800x600 unless told otherwise: a classroom laptop's.
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  const std::filesystem::path screen =
      std::filesystem::path(::testing::TempDir()) / ("zelk-shell-screen-" + std::to_string(getpid()) + ".json");
  if (platform.isEmpty() || platform == "offscreen") {
    std::ofstream(screen) << R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1366, "height": 768,
                                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QByteArray::fromStdString(screen.string()));
  }
  QApplication app(argc, argv);
  std::filesystem::remove(screen);  // read by now
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
