/*
 * Checks the main window as it stands once built, before a target is connected: usable controls,
 * hints, texts, grid sizes, caption and stored state. Later tests leave through the exit button,
 * close the window inside a real message loop, and put a huge text into the source grid. Each test
 * gets its own fixture object, so none relies on what another left behind. Most tests fetch a
 * control by name and type and compare it with literal values, so a change to the window's layout
 * or start texts has to be repeated here.
 */
#include "serial_port.h"
#include "source_grid_model.h"
#include "window_fixture.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

namespace {

using MainWindowTest = WindowFixtureOf<SerialPort>;

// Only full opacity counts: a picture drawn wholly in half-transparent pixels fails. A null icon
// gives an image of height 0, so the loops never run and the answer is false.
bool hasOpaquePixel(const QIcon& icon)
{
    const QImage image = icon.pixmap(16, 16).toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                return true;
    return false;
}

// The name serves twice: as the key for finding the control and as the accessible description
// expected on it.
struct ControlAtStart
{
    const char* name;
    bool enabled;
    friend void PrintTo(const ControlAtStart& row, std::ostream* out) { *out << row.name; }
};

TEST_F(MainWindowTest, ControlsUsableAtStart)
{
    const ControlAtStart controls[] = {
        {"SpeedButton1", true},  {"SpeedButton7", true},  {"LoadRegs", true},
        {"ComboBox1", true},     {"Edit1", true},         {"TabControl1", true},
        {"Edit2", true},         {"Edit3", true},         {"Edit4", true},
        {"Memo1", true},         {"SpeedButton6", false}, {"SpeedButton2", false},
        {"SpeedButton3", false}, {"SpeedButton4", false}, {"SpeedButton5", false},
        {"StringGrid1", false},
    };
    for (const ControlAtStart& c : controls) {
        auto* widget = control<QWidget>(c.name);
        // Ends the test at a name that finds nothing, because the next lines dereference the
        // pointer.
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->isEnabled(), c.enabled) << c.name;
        EXPECT_EQ(widget->accessibleDescription(), QString::fromLatin1(c.name));
    }
    EXPECT_FALSE(form->Timer1->isEnabled());
    EXPECT_EQ(form->Timer1->interval(), 100);
    // focusWidget() on the form remembers which child was given the focus, so this holds without
    // showing or activating the window.
    EXPECT_EQ(form->focusWidget(), form->ComboBox1) << "the port box has the focus at start";
}

TEST_F(MainWindowTest, ToolButtonsShowTheirHintsAndSpeakThem)
{
    // The order of the rows matters: it is the order on the window from left to right, with
    // SpeedButton6 second.
    const std::pair<const char*, const char*> hints[] = {
        {"SpeedButton1", "Open"},         {"SpeedButton6", "connect to target"},
        {"SpeedButton2", "run"},          {"SpeedButton3", "step"},
        {"SpeedButton4", "break"},        {"SpeedButton5", "reset application"},
        {"SpeedButton7", "exit debugger"}};
    int left = 0;
    for (const auto& [name, hintText] : hints) {
        auto* button = control<QToolButton>(name);
        EXPECT_EQ(button->toolTip(), QString::fromLatin1(hintText));
        EXPECT_EQ(button->accessibleName(), QString::fromLatin1(hintText));
        EXPECT_EQ(button->size(), QSize(23, 22));
        // Strictly greater, starting from 0: the first button must stand at x = 1 or more, and two
        // buttons at the same x fail.
        EXPECT_GT(button->x(), left) << name << " stands left to right";
        left = button->x();
        EXPECT_TRUE(hasOpaquePixel(button->icon())) << name << " has a picture";
    }
    TForm1::setHint(form->SpeedButton6, QStringLiteral("disconnect target"));
    EXPECT_EQ(form->SpeedButton6->accessibleName(), QStringLiteral("disconnect target"));
}

TEST_F(MainWindowTest, TextsAtStart)
{
    EXPECT_EQ(control<QLineEdit>("Edit1")->text(), "00E000");
    EXPECT_EQ(control<QLineEdit>("Edit2")->text(), "00000");
    EXPECT_EQ(control<QLineEdit>("Edit3")->text(), "- - - - - - - - -");
    EXPECT_EQ(control<QLineEdit>("Edit4")->text(), "0");
    EXPECT_EQ(control<QLabel>("Label6")->text(), "?");
    EXPECT_EQ(control<QComboBox>("ComboBox1")->currentText(), "/dev/ttyS0");
    EXPECT_EQ(control<QComboBox>("ComboBox1")->count(), 2);
    EXPECT_EQ(control<QTabBar>("TabControl1")->currentIndex(), 0);
    EXPECT_EQ(control<QTabBar>("TabControl1")->tabText(3), "free");
    EXPECT_EQ(control<QTabBar>("TabControl1")->shape(), QTabBar::RoundedSouth);
    EXPECT_EQ(control<QPlainTextEdit>("Memo1")->toPlainText(),
              "0E0000: xx xx xx xx xx xx xx xx\n0E0008: xx xx xx xx xx xx xx xx\n"
              "0E0010: xx xx xx xx xx xx xx xx\n0E0018: xx xx xx xx xx xx xx xx");
    EXPECT_TRUE(control<QPlainTextEdit>("Memo1")->font().fixedPitch());
    // isVisibleTo() tells whether the button would show if the form did. The form is not shown
    // here, so isVisible() would be false for any child and prove nothing.
    EXPECT_FALSE(control<QPushButton>("ShowLine")->isVisibleTo(form.get()));
    EXPECT_FALSE(control<QPushButton>("FillRegMem")->isVisibleTo(form.get()));
    for (const StatusPanel panel : {kStartPanel, kBreakpointPanel, kConnectionPanel})
        EXPECT_EQ(form->panelText(panel), "");
    EXPECT_EQ(form->OpenDialog1.DefaultExt, ".mod");
    EXPECT_EQ(form->OpenDialog1.Filter, "*.mod|*.mod");
}

TEST_F(MainWindowTest, GridsAtStart)
{
    auto* registers = control<QTableWidget>("StringGrid2");
    ASSERT_EQ(registers->columnCount(), 8);
    EXPECT_EQ(registers->horizontalHeaderItem(0)->text(), "R0/8");
    EXPECT_EQ(registers->horizontalHeaderItem(7)->text(), "R7/15");
    for (int row = 0; row < registers->rowCount(); ++row)
        for (int column = 0; column < 8; ++column)
            EXPECT_EQ(registers->item(row, column)->text(), "");

    // The source grid: 25 rows with the title row, three columns with the
    // marks column, whole-row selection, nothing editable.
    EXPECT_EQ(form->sourceGrid().RowCount(), 25);
    auto* source = control<QTableView>("StringGrid1");
    // The view's model leaves out the title row and the marks column: 25 - 1 = 24 rows and 3 - 1 =
    // 2 columns. Grid row 1 is therefore model row 0.
    EXPECT_EQ(source->model()->rowCount(), 24);
    EXPECT_EQ(source->model()->columnCount(), 2);
    EXPECT_EQ(source->columnWidth(0), 67);
    EXPECT_EQ(source->columnWidth(1), 638);
    EXPECT_EQ(source->verticalHeader()->width(), 18);
    EXPECT_EQ(source->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(source->editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST_F(MainWindowTest, CaptionDiffersFromApplicationTitle)
{
    EXPECT_EQ(form->windowTitle(), "TarvikC16x Debugger");
    // The application name belongs to the process, not to the form, so it must have been set by
    // the time this runs.
    EXPECT_EQ(QApplication::applicationName(), "TarvikC167 Debugger");
    EXPECT_EQ(form->size(), QSize(886, 572));
    EXPECT_TRUE(hasOpaquePixel(form->windowIcon()));
    EXPECT_EQ(form->windowIcon().availableSizes().size(), 6);
}

TEST_F(MainWindowTest, StateStartsAtItsStartValues)
{
    EXPECT_EQ(state.MemStart[1], 0xE000);
    EXPECT_EQ(state.MemStart[2], 0xE7E0);
    EXPECT_EQ(state.MemStart[3], 0xFDE0);
    EXPECT_EQ(state.MemStart[4], 0xFE00);
    EXPECT_EQ(state.PswLetters, "NCVZEMU");
    // The flags are joined, so a failure says that one of the four is set but not which.
    EXPECT_FALSE(state.WaitingForRegs || state.WaitingForMemory || state.Stepping ||
                 state.BreakReported);
    for (const BreakpointEntry& entry : state.Breakpoints)
        EXPECT_EQ(entry.Address, 0);
    EXPECT_FALSE(link.TargetOpen);
}

TEST_F(MainWindowTest, ExitWhileNotConnectedTerminatesWithoutTouchingThePort)
{
    form->SpeedButton7->click();
    // The host records the request instead of ending the process, which lets the test go on after
    // the click.
    EXPECT_TRUE(host.terminated);
    EXPECT_FALSE(driver.isOpen());
}

TEST_F(MainWindowTest, CloseBoxEndsTheMessageLoop)
{
    form->show();
    // A delay of 0 runs the close once exec() is turning. Closing before exec() would leave no
    // running loop to end.
    QTimer::singleShot(0, form.get(), [this] { form->close(); });
    QTimer failsafe;
    failsafe.setSingleShot(true);
    // If the close does not end the loop, this does after 10 s with code 99, so a hang becomes a
    // failed comparison with 0.
    QObject::connect(&failsafe, &QTimer::timeout, [] { QApplication::exit(99); });
    failsafe.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
}

} // namespace

namespace {

TEST_F(MainWindowTest, HugeCellsShowTheirStartAndKeepTheirText)
{
    // "ä" is two bytes in UTF-8: the cut must not split it.
    std::string huge;
    // Each round adds 3 bytes, so the text ends at 1,000,002 bytes, the first multiple of 3 not
    // below the limit.
    while (huge.size() < 1'000'000)
        huge += "a\xC3\xA4";
    // The column comes first, then the row: grid column 2, row 1 is read back below as model index
    // (0, 1), row first.
    form->sourceGrid().setCell(2, 1, huge);
    const QString shown = form->sourceGridModel()
                              .data(form->sourceGridModel().index(0, 1), Qt::DisplayRole)
                              .toString();
    // The bound counts UTF-16 units, not bytes; both letters used here take one unit each.
    EXPECT_LE(shown.size(), 4097);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("a\u00e4a\u00e4")));
    // A cut between C3 and A4 would leave a lone lead byte, which decodes to the replacement
    // character.
    EXPECT_FALSE(shown.contains(QChar::ReplacementCharacter));
    // Only the displayed text is shortened; the grid still returns the full length in bytes.
    EXPECT_EQ(form->sourceGrid().cell(2, 1).size(), huge.size());
}

} // namespace
