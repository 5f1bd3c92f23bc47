/*
 * Checks the debugger window mostly without a board: its controls and texts at start, its layout
 * at several sizes, the scrolling of the source grid, and the functions that choose the state text
 * and the first visible row. MainWindowTest supplies the window as `form`, and the tests look up
 * its parts by object name through control(). WindowLayout also shows the window and lets pending
 * events run, because positions and scroll ranges can be measured only after that. Tests that need
 * source text put it in with showLines() first. The rules that need no window are tested from
 * tables, one named row for each case.
 */
#include "app_icons.h"
#include "canvas.h"
#include "row_name.h"
#include "serial_port.h"
#include "source_grid_model.h"
#include "state_text.h"
#include "text_lines.h"
#include "window_fixture.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include <map>
#include <ostream>
#include <string>

namespace {

using MainWindowTest = WindowFixtureOf<SerialPort>;

// Tells a real picture from an empty icon. An icon without a picture gives an image of size 0 x 0,
// so the loops do not run and the result is false. Pixels that are only partly opaque do not
// count.
bool hasOpaquePixel(const QIcon& icon)
{
    const QImage image = icon.pixmap(16, 16).toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                return true;
    return false;
}

// The name serves twice: it finds the widget, and the widget must also carry it as its accessible
// description.
struct ControlAtStart
{
    const char* name;
    bool enabled;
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
        // Must end the test, since the widget is used right below.
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->isEnabled(), c.enabled) << c.name;
        EXPECT_EQ(widget->accessibleDescription(), QString::fromLatin1(c.name));
    }
    // The timer has its interval of 100 ms from the start but does not run yet.
    EXPECT_FALSE(form->pollTimer->isEnabled());
    EXPECT_EQ(form->pollTimer->interval(), 100);
    // The window is not shown in this test, so the child chosen for the focus is asked for, not
    // the application's focus widget.
    EXPECT_EQ(form->focusWidget(), form->portBox) << "the port box has the focus at start";
}

TEST_F(MainWindowTest, ToolButtonsShowTheirHintsAndSpeakThem)
{
    // In the order in which the buttons stand on the tool bar, which is not that of the numbers in
    // their names. The check of the positions below depends on it.
    const std::pair<const char*, const char*> hints[] = {
        {"SpeedButton1", "Open"},         {"SpeedButton6", "connect to target"},
        {"SpeedButton2", "run"},          {"SpeedButton3", "step"},
        {"SpeedButton4", "break"},        {"SpeedButton5", "reset application"},
        {"SpeedButton7", "exit debugger"}};
    // The right-most position so far. Each button must start further right than the one before it,
    // and the first one to the right of 0.
    int left = 0;
    for (const auto& [name, hintText] : hints) {
        auto* button = control<QToolButton>(name);
        EXPECT_EQ(button->toolTip(), QString::fromLatin1(hintText));
        EXPECT_EQ(button->accessibleName(), QString::fromLatin1(hintText));
        EXPECT_EQ(button->size(), QSize(23, 22));
        EXPECT_GT(button->x(), left) << name << " stands left to right";
        left = button->x();
        EXPECT_TRUE(hasOpaquePixel(button->icon())) << name << " has a picture";
    }
}

TEST_F(MainWindowTest, TextsAtStart)
{
    EXPECT_EQ(control<QLineEdit>("Edit1")->text(), "00E000");
    EXPECT_EQ(control<QLineEdit>("Edit2")->text(), "00000");
    EXPECT_EQ(control<QLineEdit>("Edit3")->text(), "- - - - - - - - -");
    EXPECT_EQ(control<QLineEdit>("Edit4")->text(), "0");
    EXPECT_EQ(control<QLabel>("Label6")->text(), "?");
    EXPECT_EQ(control<QComboBox>("ComboBox1")->currentText(), "/dev/ttyS0");
    // The list offers two ports, and the first check shows which of them is chosen.
    EXPECT_EQ(control<QComboBox>("ComboBox1")->count(), 2);
    EXPECT_EQ(control<QTabBar>("TabControl1")->currentIndex(), 0);
    EXPECT_EQ(control<QTabBar>("TabControl1")->tabText(3), "free");
    EXPECT_EQ(control<QTabBar>("TabControl1")->shape(), QTabBar::RoundedSouth);
    // Labelled as a dump at the memory-start box's 00E000 would be.
    EXPECT_EQ(control<QPlainTextEdit>("Memo1")->toPlainText(),
              "00E000: xx xx xx xx xx xx xx xx\n00E008: xx xx xx xx xx xx xx xx\n"
              "00E010: xx xx xx xx xx xx xx xx\n00E018: xx xx xx xx xx xx xx xx");
    EXPECT_EQ(control<QLabel>("StateLabel")->text(), "Not connected.");
    EXPECT_TRUE(control<QPlainTextEdit>("Memo1")->font().fixedPitch());
    // isVisible() would be false for all controls of a window that is not shown. isVisibleTo()
    // tells whether this one would appear along with the window.
    EXPECT_FALSE(control<QPushButton>("ShowLine")->isVisibleTo(form.get()));
    EXPECT_FALSE(control<QPushButton>("FillRegMem")->isVisibleTo(form.get()));
    for (const StatusPanel panel : {kStartPanel, kBreakpointPanel, kConnectionPanel})
        EXPECT_EQ(form->panelText(panel), "");
    EXPECT_EQ(form->openDialog.DefaultExt, ".mod");
    EXPECT_EQ(form->openDialog.Filter, "*.mod|*.mod");
}

TEST_F(MainWindowTest, GridsAtStart)
{
    auto* registers = control<QTableWidget>("StringGrid2");
    // The loop below relies on these eight columns. Each cell must also have an item, even while
    // it is empty.
    ASSERT_EQ(registers->columnCount(), 8);
    EXPECT_EQ(registers->horizontalHeaderItem(0)->text(), "R0/8");
    EXPECT_EQ(registers->horizontalHeaderItem(7)->text(), "R7/15");
    for (int row = 0; row < registers->rowCount(); ++row)
        for (int column = 0; column < 8; ++column)
            EXPECT_EQ(registers->item(row, column)->text(), "");

    // The source grid: 25 rows with the title row, three columns (marks,
    // addresses, source), the lines numbered in the row header, whole-row
    // selection, nothing editable.
    EXPECT_EQ(form->sourceGrid().RowCount(), 25);
    auto* source = control<QTableView>("StringGrid1");
    // The model leaves out the title row, which the grid counts as its row 0. So 25 grid rows are
    // 24 model rows, and model row 0 carries the number 1.
    EXPECT_EQ(source->model()->rowCount(), 24);
    EXPECT_EQ(source->model()->columnCount(), 3);
    EXPECT_EQ(source->columnWidth(0), 18);
    EXPECT_EQ(source->columnWidth(1), 67);
    EXPECT_EQ(source->model()->headerData(0, Qt::Vertical).toString(), "1");
    EXPECT_EQ(source->model()->headerData(23, Qt::Vertical).toString(), "24");
    EXPECT_TRUE(source->font().fixedPitch());
    EXPECT_FALSE(source->font().bold());
    EXPECT_EQ(source->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(source->editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST_F(MainWindowTest, CaptionDiffersFromApplicationTitle)
{
    EXPECT_EQ(form->windowTitle(), "TarvikC16x Debugger");
    EXPECT_EQ(QApplication::applicationName(), "TarvikC167 Debugger");
    // The 886 x 572 are the area for the controls. The menu bar's height depends on the style and
    // font, so it is asked for and added.
    EXPECT_EQ(form->size(), QSize(886, 572 + form->menuBar()->sizeHint().height()))
        << "886 x 572 below the menu bar";
    EXPECT_TRUE(hasOpaquePixel(form->windowIcon()));
    // The window's icon comes in six sizes, so that it need not be scaled for each use.
    EXPECT_EQ(form->windowIcon().availableSizes().size(), 6);
}

TEST_F(MainWindowTest, ExitWhileNotConnectedTerminatesWithoutTouchingThePort)
{
    form->exitButton->click();
    // The host only notes the wish to end, so the test program itself goes on and can check it.
    EXPECT_TRUE(host.terminated);
    EXPECT_FALSE(driver.isOpen());
}

TEST_F(MainWindowTest, CloseBoxEndsTheMessageLoop)
{
    form->show();
    // The close must happen while the message loop runs. A timer of 0 ms fires only once exec()
    // has started.
    QTimer::singleShot(0, form.get(), [this] { form->close(); });
    QTimer failsafe;
    failsafe.setSingleShot(true);
    // If closing did not end the loop, the test would hang. After 10 seconds this ends it with 99,
    // which the comparison with 0 then reports.
    QObject::connect(&failsafe, &QTimer::timeout, [] { QApplication::exit(99); });
    failsafe.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
}

// Where each control stands at the canvas's default size, and how it
// follows a larger window: the grid grows, the tool bar widens, the controls
// right of the grid move right and those below it move down; the tool bar's
// buttons stay where they are.
std::span<const CanvasPlacement> placements()
{
    return Canvas::placements();
}

class WindowLayout : public MainWindowTest
{
protected:
    void SetUp() override
    {
        // The layout takes effect only when the window is shown and its events are handled. Before
        // that the controls may not have their final places.
        form->show();
        QApplication::processEvents();
    }
    // Resizes the shown window and lets the resize take effect.
    void resizeTo(QSize size)
    {
        form->resize(size);
        QApplication::processEvents();
        // Makes sure the window really took the size. A minimum size or the platform could hold it
        // back, and the distances expected afterwards would be wrong.
        ASSERT_EQ(form->size(), size);
    }
    // A control's rectangle in the canvas's coordinates.
    QRect inWindow(const char* name)
    {
        // A control's own position is relative to its parent, which for the tool bar's buttons is
        // not the canvas. Mapping makes all of them comparable.
        auto* widget = control<QWidget>(name);
        return {widget->mapTo(control<QWidget>("Canvas"), QPoint(0, 0)), widget->size()};
    }
    QScrollArea* scrollArea() { return form->findChild<QScrollArea*>(); }
};

TEST_F(WindowLayout, AtTheDefaultSizeEveryControlStandsInItsPlace)
{
    ASSERT_EQ(form->centralWidget()->size(), QSize(886, 572)) << "below the menu bar";
    for (const CanvasPlacement& p : placements()) {
        const QRect rect = inWindow(p.name);
        EXPECT_EQ(rect.topLeft(), p.atDefault.topLeft()) << p.name;
        // A control that is sized to its text depends on the font in use, so only its upper left
        // corner is fixed.
        if (!p.sizedToText) {
            EXPECT_EQ(rect.size(), p.atDefault.size()) << p.name;
        }
    }
    // The source column fits the grid: no sideways scrolling.
    auto* grid = control<QTableView>("StringGrid1");
    // The three columns fill the visible width exactly, leaving neither a gap nor anything to
    // scroll to.
    EXPECT_EQ(grid->columnWidth(0) + grid->columnWidth(1) + grid->columnWidth(2),
              grid->viewport()->width());
    EXPECT_GT(grid->columnWidth(2), 500);
    EXPECT_EQ(grid->horizontalScrollBar()->maximum(), 0);
    EXPECT_FALSE(grid->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(scrollArea()->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(scrollArea()->verticalScrollBar()->isVisible());
}

TEST_F(WindowLayout, ALargerWindowGivesTheRoomToTheSourceGridOnly)
{
    std::map<std::string, QRect> atDefault;
    // The places are measured, not taken from the table, so that controls sized to their text can
    // be compared as well.
    for (const CanvasPlacement& p : placements())
        atDefault[p.name] = inWindow(p.name);
    auto* grid = control<QTableView>("StringGrid1");
    const int sourceHeightAtDefault = grid->viewport()->height();
    const int sourceWidthAtDefault = grid->columnWidth(2);

    // The 1920 x 1050 are the canvas's size, 886 + 1034 by 572 + 478. The window is taller by its
    // menu bar.
    const QSize extra(1034, 478); // 1920 x 1050
    const QSize atStart = form->size();
    resizeTo(atStart + extra);
    for (const CanvasPlacement& p : placements()) {
        const QRect before = atDefault[p.name];
        // Stays an empty rectangle if an anchor has no case below, so a new kind of anchor makes
        // the comparison fail until it is handled here.
        QRect expected;
        switch (p.anchor) {
        case Anchor::InToolBar:
            expected = before;
            break;
        case Anchor::GrowBoth:
            // Only the right and bottom edges move. The upper left corner stays, unlike with
            // translated(), which moves the whole rectangle.
            expected = before.adjusted(0, 0, extra.width(), extra.height());
            break;
        case Anchor::GrowWidth:
            expected = before.adjusted(0, 0, extra.width(), 0);
            break;
        case Anchor::Right:
            expected = before.translated(extra.width(), 0);
            break;
        case Anchor::Below:
            expected = before.translated(0, extra.height());
            break;
        }
        EXPECT_EQ(inWindow(p.name), expected) << p.name;
    }
    EXPECT_EQ(grid->columnWidth(1), 67) << "the address column keeps its width";
    EXPECT_EQ(grid->columnWidth(2), sourceWidthAtDefault + extra.width())
        << "the source column widens";
    // The whole extra height goes to the visible text, so the other parts of the grid keep theirs.
    EXPECT_EQ(grid->viewport()->height(), sourceHeightAtDefault + extra.height())
        << "more lines show";
    EXPECT_FALSE(scrollArea()->verticalScrollBar()->isVisible());

    // Going back must restore each place exactly; a layout that added up differences could drift.
    resizeTo(atStart);
    for (const CanvasPlacement& p : placements())
        EXPECT_EQ(inWindow(p.name), atDefault[p.name]) << p.name << " back in its place";
}

// Puts `lines` numbered lines into the source grid, as an open does.
void showLines(DebuggerWindow& form, int lines, const std::string& longLine = {})
{
    std::string text;
    for (int n = 1; n <= lines; ++n)
        text += (n == 2 ? longLine : "line " + std::to_string(n)) + "\n";
    // The batch lives until the function returns, so both the new text and the added row fall
    // inside it.
    SourceGridModel::Batch batch(form.sourceGridModel());
    form.sourceGrid().setSourceLines(TextLines::split(text));
    // Adds the empty row after the text, so the model has one row more than there are lines: 3
    // lines give 4 rows.
    form.sourceGrid().addRow();
}

// The selected line stays in view when the window shrinks again, as after
// restoring it from maximised.
TEST_F(WindowLayout, TheSelectedLineStaysInViewWhenTheWindowShrinks)
{
    showLines(*form, 200);
    const QSize atStart = form->size();
    resizeTo(QSize(1920, 1050));
    // Chosen while the window is large. At the default size the row may lie below the visible
    // part, and the shrinking must then scroll to it.
    form->sourceGrid().selectRow(70);
    QApplication::processEvents();
    resizeTo(atStart);
    auto* grid = control<QTableView>("StringGrid1");
    // Row 70 of the grid is row 69 of the model, which does not count the title row.
    const QRect row = grid->visualRect(grid->model()->index(69, 2));
    EXPECT_TRUE(grid->viewport()->rect().contains(row)) << "row 70 in view";
}

// Cells written in a batch reach the view at its end, once; a text below the
// shown rows shows its row, also to a view that has laid out its rows.
TEST_F(WindowLayout, ACellBatchTellsTheViewOfItsCellsAndRows)
{
    // The view first lays out 60 lines and is then cut down to 3. The rows that come back later
    // must reach a view that already knew more of them.
    showLines(*form, 60);
    showLines(*form, 3);
    QHeaderView* numbers = form->sourceView->verticalHeader();
    const QAbstractItemModel& model = form->sourceGridModel();
    ASSERT_EQ(numbers->count(), 4);
    // Created only now, so that it counts the signals of the cell batch and not those of filling
    // the grid.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    {
        // The inner block ends the batch: the single signal is sent when `cells` is destroyed.
        SourceGridModel::CellBatch cells(form->sourceGridModel());
        form->sourceGrid().setCell(SourceGrid::kAddressColumn, 1, "0E000");
        form->sourceGrid().setCell(SourceGrid::kAddressColumn, 40, "0E010");
        EXPECT_EQ(changed.count(), 0);
    }
    EXPECT_EQ(changed.count(), 1);
    // Writing to row 40 makes 40 rows visible, and the empty row after them is the 41st.
    EXPECT_EQ(model.rowCount(), 41) << "down to the empty row after the text";
    // The header keeps its own count of rows, which must follow the model's.
    EXPECT_EQ(numbers->count(), model.rowCount());
    EXPECT_EQ(model.data(model.index(39, 1), Qt::DisplayRole).toString(), "0E010");
}

// Before the link is open the grid takes no clicks and gives no selection,
// but its text can be read all through: its scroll bar, the wheel and the
// keys scroll it.
TEST_F(WindowLayout, TheDisabledSourceGridScrolls)
{
    showLines(*form, 200);
    QApplication::processEvents();
    auto* grid = qobject_cast<SourceGridView*>(form->sourceView);
    ASSERT_NE(grid, nullptr);
    // The rest of the test makes sense only with a disabled grid, the state before the link is
    // open.
    ASSERT_FALSE(grid->isEnabled());
    QScrollBar* bar = grid->readingScrollBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->isEnabled());
    EXPECT_EQ(bar->maximum(), grid->verticalScrollBar()->maximum());
    EXPECT_GT(bar->maximum(), 0);
    // The bar is compared in the coordinates of the grid's parent. As a child of the disabled grid
    // it would be disabled too and could not be used.
    EXPECT_EQ(bar->geometry(),
              QRect(grid->verticalScrollBar()->mapTo(grid->parentWidget(), QPoint(0, 0)),
                    grid->verticalScrollBar()->size()))
        << "it lies over the grid's own bar";

    // The wheel over the text.
    const QPointF at(100, 100);
    // An angle of -120 is one notch of the wheel towards the user, which scrolls the text down.
    QWheelEvent wheel(at, grid->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid->viewport(), &wheel);
    const int afterWheel = grid->verticalScrollBar()->value();
    EXPECT_GT(afterWheel, 0);

    // The keys, once the bar has the focus.
    EXPECT_NE(bar->focusPolicy() & Qt::TabFocus, 0);
    QKeyEvent pageDown(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    QApplication::sendEvent(bar, &pageDown);
    EXPECT_GT(grid->verticalScrollBar()->value(), afterWheel);
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
    QApplication::sendEvent(bar, &end);
    // Rows count from 0 here, so 200 lines are rows 0 to 199 and the row at the bottom edge is the
    // empty one.
    EXPECT_EQ(grid->rowAt(grid->viewport()->height() - 1), 200) << "the empty row after the lines";

    // The bar itself, dragged or clicked.
    bar->setValue(0);
    // Moving the bar must move the text as well: back at 0, the first row stands at the top again.
    EXPECT_EQ(grid->rowAt(0), 0);

    // A click selects nothing.
    const int selected = form->sourceGrid().selectedRow();
    // A point 5 pixels inside the source cell of row 5, worked out from where the view has it now.
    // It follows the scroll back to 0, so the cell is in view.
    const QPointF cell(grid->columnViewportPosition(2) + 5, grid->rowViewportPosition(5) + 5);
    QMouseEvent press(QEvent::MouseButtonPress, cell, grid->viewport()->mapToGlobal(cell),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid->viewport(), &press);
    EXPECT_EQ(form->sourceGrid().selectedRow(), selected);

    // Enabled, the grid scrolls by itself and the reading bar is not needed.
    grid->setEnabled(true);
    // Two scroll bars at the same place would hide one another, so the reading bar goes when the
    // grid's own bar can be used.
    EXPECT_FALSE(bar->isVisible());
}

// The marks and addresses stay in view: the grid has nothing to scroll
// sideways to, whatever is clicked.
TEST_F(WindowLayout, ALongLineNeverScrollsTheGridSideways)
{
    // The long text becomes the second line, which is model row 1.
    showLines(*form, 30, "x := " + std::string(400, 'y') + ";");
    form->sourceView->setEnabled(true);
    QApplication::processEvents();
    QTableView* grid = form->sourceView;
    const QModelIndex longCell = form->sourceGridModel().index(1, 2);
    grid->setCurrentIndex(longCell);
    // Making a cell current and scrolling to it are what could shift the view sideways, so both
    // are done before the position is checked.
    grid->scrollTo(longCell);
    EXPECT_EQ(grid->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(grid->horizontalScrollBar()->maximum(), 0);
    // The address column begins where the marks column of 18 pixels ends, so nothing has moved to
    // the left.
    EXPECT_EQ(grid->columnViewportPosition(1), 18) << "the address column in view";
    EXPECT_TRUE(form->sourceGridModel()
                    .data(longCell, Qt::ToolTipRole)
                    .toString()
                    .endsWith(QString(400, u'y') + ";"))
        << "the whole line in the tool tip";
}

struct RoomCase
{
    const char* name;
    // Rows count from 0. `row` is the one to bring into view, `firstVisible` the top row before,
    // and `first` the top row expected afterwards.
    int row, firstVisible, visibleRows, rowCount, first;
};

// Lets the test library print the name of the case instead of the raw bytes of the structure.
void PrintTo(const RoomCase& row, std::ostream* out)
{
    *out << row.name;
}

class RowRoom : public testing::TestWithParam<RoomCase>
{
};

TEST_P(RowRoom, LeavesLinesAboveAndBelow)
{
    const RoomCase& c = GetParam();
    // Three rows must stay free on either side. Row 10 in a view of 0 to 15 has that room, so
    // nothing moves. Otherwise the row goes a third of the view down, 16 / 3 = 5 rows: row 50
    // gives 45. The result is kept inside the text: row 1 would give -4 and becomes 0, and row 98
    // would give 93 but stops at 100 - 16 = 84. In a view of one row the third is 0, so row 7
    // itself is on top.
    EXPECT_EQ(firstRowWithRoom(c.row, c.firstVisible, c.visibleRows, c.rowCount, 3), c.first);
}

// A view of 16 rows over 100.
INSTANTIATE_TEST_SUITE_P(
    SourceGridView, RowRoom,
    testing::Values(RoomCase{"WithRoomStays", 10, 0, 16, 100, 0},
                    RoomCase{"OnTheBottomRowMovesUp", 15, 0, 16, 100, 10},
                    RoomCase{"BelowTheViewAThirdDown", 50, 0, 16, 100, 45},
                    RoomCase{"AboveTheViewAThirdDown", 20, 40, 16, 100, 15},
                    RoomCase{"TooCloseToTheTop", 41, 40, 16, 100, 36},
                    RoomCase{"NearTheStartStaysAtTheTop", 1, 5, 16, 100, 0},
                    RoomCase{"NearTheEndStaysAtTheEnd", 98, 0, 16, 100, 84},
                    RoomCase{"FewerRowsThanTheView", 5, 0, 16, 10, 0},
                    RoomCase{"AViewOfOneRow", 7, 0, 1, 100, 7}),
    RowName());

// The line numbers' column is as wide as Qt's own header would make it,
// which measures the numbers at both ends, for modules of a few lines up to
// one of six-digit line numbers.
TEST_F(WindowLayout, TheLineNumbersFitTheirColumn)
{
    QHeaderView* numbers = form->sourceView->verticalHeader();
    // The empty row after the text is numbered too. So 9 lines need the two digits of 10 and 99
    // lines the three of 100, the places where a width taken from the line count alone would be
    // too small.
    for (const int lines : {5, 9, 99, 1000, 123456}) {
        showLines(*form, lines);
        QApplication::processEvents();
        // The qualified call takes the width Qt itself works out and passes by any override in the
        // header's own class.
        EXPECT_EQ(numbers->sizeHint().width(), numbers->QHeaderView::sizeHint().width())
            << lines << " lines";
        // A correct hint is not enough: the header must also have taken that width after the new
        // text was set.
        EXPECT_EQ(numbers->width(), numbers->sizeHint().width()) << lines << " lines";
    }
}

TEST_F(WindowLayout, AStopLeavesLinesAboveAndBelowTheCurrentLine)
{
    showLines(*form, 200);
    QApplication::processEvents();
    auto* grid = qobject_cast<SourceGridView*>(form->sourceView);
    // Row 120 lies far below the first view, so the grid has to scroll.
    grid->scrollToRowWithRoom(120);
    const int first = grid->rowAt(0);
    const int last = grid->rowAt(grid->viewport()->height() - 1);
    // The same margin of three rows as in the table above, measured here on the real view.
    EXPECT_LE(first, 120 - 3);
    EXPECT_GE(last, 120 + 3);
}

struct StateTextCase
{
    const char* name;
    StateTextInput input;
    // Parts that must occur in the text, in whatever order. The rest of the wording is free to
    // change.
    std::vector<const char*> words;
};

// Names the case in the output, as the one for RoomCase does.
void PrintTo(const StateTextCase& row, std::ostream* out)
{
    *out << row.name;
}

class StateWords : public testing::TestWithParam<StateTextCase>
{
};

TEST_P(StateWords, SayWhereTheProgramStandsAndWhatToPress)
{
    const std::string text = stateText(GetParam().input);
    for (const char* word : GetParam().words)
        EXPECT_NE(text.find(word), std::string::npos) << text << " lacks " << word;
}

// The third value of an input says what started the program, and it changes the words: the same
// "Breakpoint" reads as the reason after a run but as the end of the step after a step. With the
// fourth value true the session still counts as running although the program has stopped, so the
// text must send the user to break first and then to Load.
INSTANTIATE_TEST_SUITE_P(
    StateText, StateWords,
    testing::Values(
        StateTextCase{"NotConnected", {SessionState::NotConnected, "?"}, {"Not connected"}},
        StateTextCase{"Connecting", {SessionState::Connecting, "?"}, {"Connecting"}},
        StateTextCase{"Loaded", {SessionState::Loaded, "?"}, {"loaded", "run", "step"}},
        StateTextCase{"Running", {SessionState::Running, "?"}, {"Running", "break"}},
        StateTextCase{"RunningAStep",
                      {SessionState::Running, "?", LastRun::Step},
                      {"Running", "step"}},
        StateTextCase{"StopReported", {SessionState::StopReported, "User break"},
                      {"Stopped", "User break", "Reading"}},
        StateTextCase{"StoppedByARun", {SessionState::Stopped, "Breakpoint"},
                      {"Stopped: Breakpoint."}},
        StateTextCase{"StoppedByAStep",
                      {SessionState::Stopped, "Breakpoint", LastRun::Step},
                      {"Stopped", "step ended"}},
        StateTextCase{"StoppedByARunToTheLine",
                      {SessionState::Stopped, "Breakpoint", LastRun::RunToLine},
                      {"Stopped", "run to the line ended"}},
        StateTextCase{"InvalidIndex",
                      {SessionState::Running, "Invalid index", LastRun::Run, true},
                      {"program has stopped", "Invalid index", "press break", "then Load"}},
        StateTextCase{"Nmi",
                      {SessionState::Running, "NMI", LastRun::Step, true},
                      {"program has stopped", "NMI", "press break", "then Load"}}),
    RowName());

// Every kind of step says that the step ended; the reason a stop that only
// break took control of stays beside the break's; a wait for the board says
// what it waits for and how long.
TEST(StateText, StepsBreaksAfterAStandingStopAndWaits)
{
    // Four different causes must lead to the same words, so the text does not depend on which kind
    // of step was used.
    for (const StopCause cause :
         {StopCause::Step, StopCause::StepInto, StopCause::StepOut, StopCause::Instruction})
        EXPECT_NE(stateText({SessionState::Stopped, "Breakpoint", lastRunOf(cause)})
                      .find("Stopped: the step ended (Breakpoint)."),
                  std::string::npos);
    EXPECT_EQ(lastRunOf(StopCause::RunToLine), LastRun::RunToLine);
    // A cause that is neither a step nor a run to a line counts as a plain run.
    EXPECT_EQ(lastRunOf(StopCause::Other), LastRun::Run);

    StateTextMore standing;
    standing.standingReason = "Invalid index";
    // Compared as a whole, because the order matters here: the break's reason first, then the one
    // that stood before it.
    EXPECT_EQ(stateText({SessionState::Stopped, "User break"}, standing),
              "Stopped: User break after Invalid index. Run or step goes on.");

    StateTextMore waiting;
    waiting.awaiting = "the saved word of the breakpoint at E02A";
    // The time is given in milliseconds and shown in seconds with one decimal: 1234 becomes 1.2 s.
    waiting.awaitedMs = 1234;
    EXPECT_NE(stateText({SessionState::Stopped, "Breakpoint", LastRun::Step}, waiting)
                  .find("Waiting for the board: the saved word of the breakpoint at E02A (1.2 s)."),
              std::string::npos);
}

TEST(StateText, StopsThatLeaveNoPictureAreThoseThatAskForNothing)
{
    EXPECT_TRUE(stopLeavesNoPicture("Invalid index"));
    EXPECT_TRUE(stopLeavesNoPicture("NMI"));
    // The unknown reason "?" and an empty one belong to the ordinary stops: only the two reasons
    // above give true.
    for (const char* reason : {"Breakpoint", "User break", "Stack overflow",
                               "Arithmetic overflow", "?", "", "Reset"})
        EXPECT_FALSE(stopLeavesNoPicture(reason)) << reason;
}

TEST_F(MainWindowTest, TheConnectButtonsPictureShowsAnOpenLink)
{
    // The rendered pixels are compared, since two icons can be different objects and still show
    // the same picture.
    const QImage unlinked = form->connectButton->icon().pixmap(16, 16).toImage();
    // The session is told directly that it is connecting, so the picture changes without a port
    // being opened.
    form->session().connecting();
    const QImage linked = form->connectButton->icon().pixmap(16, 16).toImage();
    EXPECT_NE(linked, unlinked);
    EXPECT_TRUE(hasOpaquePixel(form->connectButton->icon()));
    form->session().disconnected();
    // The first picture must come back exactly, so the button does not go on showing a link that
    // is closed.
    EXPECT_EQ(form->connectButton->icon().pixmap(16, 16).toImage(), unlinked);
    EXPECT_EQ(form->stateLabel->text(), "Not connected.");
}

// On an 800 x 600 screen the window is smaller than its default: the
// controls keep their places and sizes, and scrolling brings each into view.
TEST_F(WindowLayout, ASmallerWindowScrollsEveryControlIntoReach)
{
    // Smaller than the default in both directions, so both scroll bars are needed.
    resizeTo(QSize(780, 520));
    QScrollArea* area = scrollArea();
    EXPECT_TRUE(area->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(area->verticalScrollBar()->isVisible());
    std::vector<std::string> names;
    for (const CanvasPlacement& p : placements()) {
        if (!p.sizedToText) {
            // The controls must not be squeezed to fit: scrolling makes up for the missing room,
            // not a smaller size.
            EXPECT_EQ(control<QWidget>(p.name)->size(), p.atDefault.size()) << p.name;
        }
        // Hidden controls are left out, since there is nothing of them to bring into view.
        if (control<QWidget>(p.name)->isVisibleTo(form.get()))
            names.emplace_back(p.name);
    }
    // The bars are wider than the window: what they hold must come into view.
    std::erase(names, "ToolBar1");
    std::erase(names, "StatusBar1");
    // In place of the two bars, their parts are checked: the first and last button and the panels
    // of the status bar.
    names.insert(names.end(), {"SpeedButton1", "SpeedButton7", "StatusBar1.Panel0",
                               "StatusBar1.Panel1", "StatusBar1.Panel2"});
    const QRect viewport = area->viewport()->rect();
    for (const std::string& name : names) {
        auto* widget = control<QWidget>(name.c_str());
        const QPoint center = widget->mapTo(area->widget(), widget->rect().center());
        // The margins are half the control's size, so asking for its centre brings in the whole
        // control. The 1 makes up for the division: a width of 23 gives 11, which would miss the
        // edge.
        area->ensureVisible(center.x(), center.y(), widget->width() / 2 + 1,
                            widget->height() / 2 + 1);
        // Measured again after the scrolling, now relative to the visible part. The centre above
        // is relative to the whole scrolled content.
        const QRect shown(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
        EXPECT_TRUE(viewport.contains(shown)) << name << " can be scrolled into view";
    }
}

// A window whose default size does not fit the screen's free area is made
// to fit it, and placed inside it.
TEST_F(MainWindowTest, FitsIntoASmallScreen)
{
    // The default width of 886 does not fit into 800, so the window has to shrink.
    form->fitInto(QRect(0, 0, 800, 600));
    EXPECT_LE(form->width(), 800);
    EXPECT_LE(form->height(), 600 - 30) << "room for a title bar";
    EXPECT_GE(form->x(), 0);
    EXPECT_GE(form->y(), 0);

    // A second window is needed because the first has already been made smaller. Both use the same
    // link and host.
    auto large = std::make_unique<DebuggerWindow>(link, host);
    const QPoint place = large->pos();
    const QSize atStart = large->size();
    large->fitInto(QRect(0, 0, 1920, 1050));
    EXPECT_EQ(large->size(), atStart) << "a large screen changes nothing";
    EXPECT_EQ(large->pos(), place);
}

} // namespace

namespace {

TEST_F(MainWindowTest, HugeCellsShowTheirStartAndKeepTheirText)
{
    // "ä" is two bytes in UTF-8: the cut must not split it.
    std::string huge;
    // Each turn adds three bytes, so the text ends at 1,000,002 bytes, always with a whole "ä".
    while (huge.size() < 1'000'000)
        huge += "a\xC3\xA4";
    form->sourceGrid().setCell(2, 1, huge);
    const QString shown = form->sourceGridModel()
                              .data(form->sourceGridModel().index(0, 2), Qt::DisplayRole)
                              .toString();
    // The limit counts the characters of the shown text, not the bytes of the stored one.
    EXPECT_LE(shown.size(), 4097);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("a\u00e4a\u00e4")));
    // Half of a divided "ä" is not valid UTF-8 and would be turned into the replacement character.
    EXPECT_FALSE(shown.contains(QChar::ReplacementCharacter));
    // Only the display is cut. The grid still holds all bytes of the text.
    EXPECT_EQ(form->sourceGrid().cell(2, 1).size(), huge.size());
}

} // namespace
