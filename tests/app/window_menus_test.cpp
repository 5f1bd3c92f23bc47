// The menu bar, the panels docked around the canvas and the layout kept
// between runs.
#include "canvas.h"
#include "disassembly_view.h"
#include "protocol_trace.h"
#include "psw_flags.h"
#include "row_name.h"
#include "serial_port.h"
#include "source_path.h"
#include "window_fixture.h"
#include "window_layout.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <map>
#include <memory>
#include <string>

namespace {

using WindowMenus = WindowFixtureOf<SerialPort>;

// The scroll area's viewport is compared with this size: equal means the whole canvas is in view,
// with no scroll bar taking room and none to spare.
const QSize kCanvas(Canvas::kDefaultWidth, Canvas::kDefaultHeight);

// The entry `text` of the menu named `menu`.
QAction* menuEntry(QWidget& window, const char* menu, const char* text)
{
    // The menu is looked up by its object name, so its title can change without touching the
    // callers. A missing menu and a missing entry both give nullptr, which a caller can turn into
    // a test failure with ASSERT_NE.
    auto* found = window.findChild<QMenu*>(QLatin1String(menu));
    if (found == nullptr)
        return nullptr;
    // The text has to match exactly, the ampersand of the mnemonic included. It is read as UTF-8
    // because "&Open module…" holds a character outside Latin-1.
    for (QAction* action : found->actions())
        if (action->text() == QString::fromUtf8(text))
            return action;
    return nullptr;
}

// Every command: where it is in the menus, its button (or the grid whose
// double click it is), its key and the handler the trace names.
struct CommandCase
{
    const char* name;
    const char* menu;
    // Written with its ampersand, since menuEntry() compares the whole text.
    const char* entry;
    const char* control; // nullptr: the menu's alone
    // In the portable form QKeySequence::fromString() reads. An empty string gives an empty
    // sequence, which also equals the shortcut of an action that has none.
    const char* key;     // "": none
    const char* handler;
};

// Gives each row a shown and active window with the commands' controls on, so that the entry, the
// control and the key can each be tried in turn within one test.
class Commands : public WindowMenus, public testing::WithParamInterface<CommandCase>
{
protected:
    // A new window is not connected and has Run off, and a click on a disabled button does
    // nothing, so the controls are switched on by hand instead of going through a session.
    void SetUp() override
    {
        // Every command's control on, as in a stopped session.
        for (QWidget* control : std::initializer_list<QWidget*>{
                 form->connectButton, form->runButton, form->stepButton, form->breakButton,
                 form->resetButton, form->stepIntoButton, form->stepOutButton,
                 form->instructionStepButton, form->sourceView})
            control->setEnabled(true);
        form->show();
        form->activateWindow();
        // Key shortcuts reach a window only while it is active. A failed ASSERT in SetUp also
        // keeps the test's body from running, so a desktop that gives no focus shows up here and
        // not as a missing handler.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    // Empties the list while returning it, so each check sees only the runs since the one before.
    // Comparing the whole list then also catches a handler that ran twice or a second handler that
    // ran along.
    QStringList takeRuns() { return std::exchange(host.handlerRuns, {}); }
};

// The menu's entry, the button and the key are one action: each runs the
// same handler, the key announced before it.
TEST_P(Commands, TheMenuTheButtonAndTheKeyRunTheSameHandler)
{
    const CommandCase& c = GetParam();
    const QString handler = QLatin1String(c.handler);
    QAction* entry = menuEntry(*form, c.menu, c.entry);
    ASSERT_NE(entry, nullptr) << c.entry;
    ASSERT_TRUE(entry->isEnabled());
    const QKeySequence key = QKeySequence::fromString(QLatin1String(c.key));
    // For a row without a key this expects an empty shortcut, so an entry that gains a key the
    // table does not list fails too.
    EXPECT_EQ(entry->shortcut(), key) << "the menu shows the key";

    entry->trigger();
    EXPECT_EQ(takeRuns(), QStringList{handler}) << "the menu's entry";

    if (c.control != nullptr) {
        // The widget's type decides how it is worked: a tool button is clicked, a table gets the
        // signal of a double click on its first cell. A widget of another type would run nothing
        // and fail the comparison below with an empty list.
        auto* widget = control<QWidget>(c.control);
        if (auto* button = qobject_cast<QToolButton*>(widget))
            button->click();
        else if (auto* grid = qobject_cast<QTableView*>(widget))
            emit grid->doubleClicked(grid->model()->index(0, 0));
        EXPECT_EQ(takeRuns(), QStringList{handler}) << "the control";
    }
    if (!key.isEmpty()) {
        // Sent to the window and not to a control, as a shortcut belongs to the window. For F5 the
        // list is "Key" and then "SpeedButton2Click", while the entry and the button gave the
        // handler alone.
        QTest::keySequence(form.get(), key);
        EXPECT_EQ(takeRuns(), (QStringList{QStringLiteral("Key"), handler})) << "the key";
    }
}

// Rows with nullptr as their control are reached by the menu or a key only. ToggleBreakpoint names
// the source grid, which is worked by double click. A new command needs a row here, and its
// control has to be on in SetUp() if it starts disabled.
INSTANTIATE_TEST_SUITE_P(
    Menus, Commands,
    testing::Values(
        CommandCase{"Open", "FileMenu", "&Open module…", "SpeedButton1", "Ctrl+O",
                    "SpeedButton1Click"},
        CommandCase{"Exit", "FileMenu", "E&xit", "SpeedButton7", "", "SpeedButton7Click"},
        CommandCase{"Connect", "DebugMenu", "&Connect to target", "SpeedButton6", "",
                    "SpeedButton6Click"},
        CommandCase{"Run", "DebugMenu", "&Run", "SpeedButton2", "F5", "SpeedButton2Click"},
        CommandCase{"Break", "DebugMenu", "&Break", "SpeedButton4", "Pause",
                    "SpeedButton4Click"},
        CommandCase{"Reset", "DebugMenu", "Reset &application", "SpeedButton5", "",
                    "SpeedButton5Click"},
        CommandCase{"Step", "DebugMenu", "&Step", "SpeedButton3", "F10", "SpeedButton3Click"},
        CommandCase{"StepInto", "DebugMenu", "Step &into", "StepIntoButton", "F11",
                    "StepIntoClick"},
        CommandCase{"StepOut", "DebugMenu", "Step o&ut", "StepOutButton", "Shift+F11",
                    "StepOutClick"},
        CommandCase{"Instruction", "DebugMenu", "One i&nstruction", "InstructionStepButton",
                    "Ctrl+F11", "InstructionStepClick"},
        CommandCase{"RunToLine", "DebugMenu", "Run to the selected &line", nullptr, "Ctrl+F10",
                    "RunToLineClick"},
        CommandCase{"ToggleBreakpoint", "DebugMenu", "Toggle break&point", "StringGrid1", "F9",
                    "StringGrid1DblClick"},
        CommandCase{"Disassembly", "ViewMenu", "&Disassembly", "DisassemblyButton", "Ctrl+D",
                    "toggleDisassembly"},
        CommandCase{"CpuRegisters", "ViewMenu", "&CPU registers", "CpuRegistersButton",
                    "Ctrl+R", "toggleCpuRegisters"},
        CommandCase{"Keys", "HelpMenu", "&Keys", nullptr, "", "showKeys"},
        CommandCase{"About", "HelpMenu", "&About", nullptr, "", "showAbout"}),
    RowName());

// A command whose control is off is off in the menu too, and its key does
// nothing.
TEST_F(WindowMenus, AnEntryIsOnWhileItsControlIs)
{
    QAction* run = menuEntry(*form, "DebugMenu", "&Run");
    ASSERT_NE(run, nullptr);
    EXPECT_FALSE(run->isEnabled()) << "not connected";
    // No events are processed between the change and the check, so the entry has to follow its
    // button at once and not at the next turn of the event loop.
    form->runButton->setEnabled(true);
    EXPECT_TRUE(run->isEnabled());
    form->runButton->setEnabled(false);
    EXPECT_FALSE(run->isEnabled());
    // The connect entry says what its button's hint says.
    QAction* connect = menuEntry(*form, "DebugMenu", "&Connect to target");
    ASSERT_NE(connect, nullptr);
    // The entry's text is expected to be made from the hint: "disconnect target" gets a capital
    // first letter and an ampersand before it, which gives "&Disconnect target".
    form->connectButton->setToolTip(QStringLiteral("disconnect target"));
    EXPECT_EQ(connect->text(), "&Disconnect target");
}

TEST_F(WindowMenus, TheMenusHoldEveryCommandInTheirOrder)
{
    // The lists are compared whole, so an added, missing or moved entry fails the test and has to
    // be entered here as well.
    QStringList titles;
    for (QAction* menu : form->menuBar()->actions())
        titles << menu->text();
    EXPECT_EQ(titles, (QStringList{"&File", "&Debug", "&View", "&Help"}));
    QStringList file;
    // A separator is written as "-" to make its place part of the order that is checked.
    for (QAction* entry : form->findChild<QMenu*>("FileMenu")->actions())
        file << (entry->isSeparator() ? QStringLiteral("-") : entry->text());
    EXPECT_EQ(file, (QStringList{"&Open module…", "&Recent modules", "-", "E&xit"}));
    QStringList view;
    for (QAction* entry : form->findChild<QMenu*>("ViewMenu")->actions())
        view << (entry->isSeparator() ? QStringLiteral("-") : entry->text());
    EXPECT_EQ(view, (QStringList{"&Disassembly", "&CPU registers", "Watches", "Memory window",
                                 "Call stack", "Breakpoints", "-", "Log", "Protocol trace"}));
}

TEST_F(WindowMenus, HelpTellsTheKeysAndTheVersion)
{
    // Each help entry adds one message to the host, so the keys are message 0 and the version is
    // message 1. The counts are asserted first because the index would otherwise reach past the
    // end.
    menuEntry(*form, "HelpMenu", "&Keys")->trigger();
    ASSERT_EQ(host.messages.size(), 1);
    // Each line is the key, a tab and the command. The lines are searched for one by one, so the
    // text may hold others and their order is free.
    for (const char* line : {"F5\tRun", "F10\tStep", "Ctrl+F10\tRun to the selected line",
                             "Pause, Shift+F5\tBreak", "Ctrl+D\tDisassembly"})
        EXPECT_TRUE(host.messages[0].contains(QLatin1String(line))) << line;
    menuEntry(*form, "HelpMenu", "&About")->trigger();
    ASSERT_EQ(host.messages.size(), 2);
    // Only the beginning is compared, so a new version number needs no change here.
    EXPECT_TRUE(host.messages[1].startsWith("tarvik-debugger ")) << host.messages[1].toStdString();
}

// An open puts the module's name in the title and first among the recent
// modules, from where it opens again as Open does; the port box says "COM1"
// as after every open.
TEST_F(WindowMenus, AnOpenedModuleIsInTheTitleAndTheRecentModules)
{
    const QString demo = QString::fromStdString(sourcePath("examples/demo/demo.mod"));
    // The host answers the file dialog from this queue, so the answer has to be there before
    // openModule() asks.
    host.dialogAnswers.push_back(demo);
    form->openModule();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("demo.mod — TarvikC16x Debugger"));
    EXPECT_EQ(form->recentModules(), QStringList{QFileInfo(demo).absoluteFilePath()});
    auto* recent = form->findChild<QMenu*>("RecentMenu");
    ASSERT_EQ(recent->actions().size(), 1);
    EXPECT_EQ(recent->actions()[0]->text(), QFileInfo(demo).absoluteFilePath());

    // The port box and the selected row are moved away from what an open leaves behind. Only a
    // full open through the recent entry can bring back "COM1" and row 39; without these two lines
    // the checks below would pass even if the entry did nothing to them.
    form->portBox->setEditText(QStringLiteral("/dev/ttyUSB0"));
    form->sourceGrid().selectRow(3);
    recent->actions()[0]->trigger();
    // value(0) gives an empty string for an empty list, so a handler that did not run fails the
    // comparison and does not crash. The direct call of openModule() above left no run of its own
    // in front.
    EXPECT_EQ(host.handlerRuns.value(0), "openRecentModule");
    EXPECT_TRUE(host.dialogAnswers.empty());
    EXPECT_EQ(form->portBox->currentText(), "COM1");
    EXPECT_EQ(form->sourceGrid().selectedRow(), 39) << "at the start label again";
}

TEST(RecentModules, EachOnceNewestFirstAtMostEight)
{
    QStringList modules;
    // Ten paths go in, 0 to 9, and eight stay: 9 is first, 2 is last, and 0 and 1 have dropped off
    // the end.
    for (int i = 0; i < 10; ++i)
        modules = withRecentModule(modules, QStringLiteral("/m/%1.mod").arg(i));
    EXPECT_EQ(modules.size(), WindowLayoutStore::kRecentModules);
    EXPECT_EQ(modules.first(), "/m/9.mod");
    // Path 5 is still among the eight, so this moves an entry to the front and does not add one.
    modules = withRecentModule(modules, QStringLiteral("/m/5.mod"));
    EXPECT_EQ(modules.first(), "/m/5.mod");
    EXPECT_EQ(modules.count("/m/5.mod"), 1);
    EXPECT_EQ(withRecentModule(modules, {}), modules) << "no path, no change";
}

// The PSW box's tool tips name each flag, and say whether it is set.
TEST(PswFlagTips, NameEachFlagAndItsState)
{
    // The flags stand at every second character, so flag 0 is the "I" at position 0 and flag 7 the
    // "C" at position 14. A letter means set and a dash clear.
    const QString shown = QStringLiteral("I - - - - - - C - ");
    EXPECT_EQ(pswFlags().size(), 9u);
    EXPECT_EQ(pswFlagTip(shown, 0), "I  IEN: interrupts enabled (set)");
    EXPECT_EQ(pswFlagTip(shown, 1), "-  HLDEN: hold enabled (the external bus may be given up) (clear)");
    EXPECT_EQ(pswFlagTip(shown, 7), "C  C: carry (set)");
    EXPECT_EQ(pswFlagTip(shown, 8), "-  N: negative (clear)");
    // Nine dashes without the space that ends `shown` stand for a PSW that has not been read, so
    // here a dash must not be reported as a clear flag.
    EXPECT_EQ(pswFlagTip(QStringLiteral("- - - - - - - - -"), 5), "-  Z: zero (not read yet)");
    // Nine flags have the indexes 0 to 8, and an index past them gives an empty tip.
    EXPECT_EQ(pswFlagTip(shown, 9), "");
    // Nine lines joined by line breaks would hold eight of them, so the full tip is expected to
    // have one more.
    EXPECT_EQ(pswFlagsTip(shown).count(QLatin1Char('\n')), 9);
}

TEST_F(WindowMenus, ThePswBoxNamesItsFlags)
{
    // Nothing has been read from a target in this window, so the tip has to be in place from the
    // start.
    EXPECT_TRUE(form->pswEdit->toolTip().contains("IEN: interrupts enabled (not read yet)"));
}

// --- Panels ----------------------------------------------------------------

struct PanelCase
{
    const char* name;
    const char* panel;
    // The side on which the panel appears when it is opened without a kept layout.
    Qt::DockWidgetArea area;
};

class Panels : public WindowMenus, public testing::WithParamInterface<PanelCase>
{
protected:
    // Opens the demo module first, so that the disassembly has a program to show, and lets the
    // layout settle before a test takes its first measurements.
    void SetUp() override
    {
        host.dialogAnswers.push_back(QString::fromStdString(sourcePath("examples/demo/demo.mod")));
        form->openModule();
        // A fixed screen area makes the window's growth independent of the display the tests run
        // on. It is larger than the window needs even with panels open.
        form->availableArea = [] { return QRect(0, 0, 1920, 1050); };
        form->show();
        QApplication::processEvents();
    }
    // Every canvas control's rectangle in the canvas.
    std::map<std::string, QRect> canvasControls()
    {
        std::map<std::string, QRect> rects;
        auto* canvas = control<QWidget>("Canvas");
        for (const CanvasPlacement& p : Canvas::placements()) {
            auto* widget = control<QWidget>(p.name);
            // Positions are taken relative to the canvas, whatever parent a control has. Scrolling
            // the canvas therefore does not change them, which is why the visible size is checked
            // separately.
            rects[p.name] = {widget->mapTo(canvas, QPoint(0, 0)), widget->size()};
        }
        return rects;
    }
    // The viewport leaves out the scroll bars and the frame, so this is the part of the canvas
    // that can really be seen.
    QSize canvasInView() { return form->findChild<QScrollArea*>()->viewport()->size(); }
    // Opens a panel as the View menu does.
    void open(QDockWidget* panel)
    {
        // An entry matches its panel's title either as it stands or without the ampersand: "&CPU
        // registers" opens "CPU registers". The `or` keeps an entry that matches both ways from
        // being triggered twice. Triggering toggles, so a second call closes the panel.
        for (QAction* entry : form->findChild<QMenu*>("ViewMenu")->actions())
            if (entry->text() == panel->windowTitle() ||
                entry->text().remove(QLatin1Char('&')) == panel->windowTitle())
                entry->trigger();
        QApplication::processEvents();
    }
};

// Opening a panel gives it room: the window grows, and the canvas keeps its
// size and every control its place.
TEST_P(Panels, OpeningOneKeepsTheCanvasWhole)
{
    const PanelCase& c = GetParam();
    auto* panel = control<QDockWidget>(c.panel);
    ASSERT_TRUE(panel->isHidden()) << "closed at first";
    const std::map<std::string, QRect> before = canvasControls();
    const QSize windowBefore = form->size();
    // The starting point has to be exact: only if the canvas just fits beforehand does the same
    // size afterwards show that the panel's room came from a larger window.
    ASSERT_EQ(canvasInView(), kCanvas);

    open(panel);
    ASSERT_FALSE(panel->isHidden());
    EXPECT_EQ(form->dockWidgetArea(panel), c.area);
    EXPECT_EQ(canvasInView(), kCanvas) << "the canvas keeps its size";
    EXPECT_EQ(canvasControls(), before);
    // A panel on the right makes the window wider and one at the bottom makes it taller, so the
    // sum of both serves every row.
    EXPECT_GT(form->width() + form->height(), windowBefore.width() + windowBefore.height());
    EXPECT_TRUE(panel->features().testFlags(QDockWidget::DockWidgetMovable |
                                            QDockWidget::DockWidgetFloatable |
                                            QDockWidget::DockWidgetClosable));

    open(panel);
    EXPECT_TRUE(panel->isHidden()) << "its entry closes it again";
}

// Two panels on the right and two at the bottom, so growth is tried in both directions.
INSTANTIATE_TEST_SUITE_P(
    Docked, Panels,
    testing::Values(PanelCase{"Disassembly", "DisassemblyPanel", Qt::RightDockWidgetArea},
                    PanelCase{"CpuRegisters", "CpuRegistersPanel", Qt::RightDockWidgetArea},
                    PanelCase{"Trace", "TracePanel", Qt::BottomDockWidgetArea},
                    PanelCase{"Log", "LogPanel", Qt::BottomDockWidgetArea}),
    RowName());

// With both program panels open, the disassembly still shows ten rows and
// every instruction whole; tabbed together, either shows whole.
TEST_F(Panels, TheDisassemblyStaysReadableBesideTheCpuRegisters)
{
    auto* disassembly = control<QDockWidget>("DisassemblyPanel");
    auto* cpu = control<QDockWidget>("CpuRegistersPanel");
    // Both panels open on the right, so the disassembly has to share that side with the registers.
    open(disassembly);
    open(cpu);
    EXPECT_EQ(canvasInView(), kCanvas);
    DisassemblyView* view = form->disassemblyView;
    EXPECT_GE(view->viewport()->height(),
              DisassemblyView::kMinimumRows * view->verticalHeader()->defaultSectionSize());
    const QFontMetrics fixed(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    DisassemblyModel& model = view->disassembly();
    // An empty model would pass the loop below without checking anything.
    ASSERT_GT(model.rowCount(), 40);
    for (int row = 0; row < model.rowCount(); ++row) {
        const QString text =
            model.data(model.index(row, DisassemblyModel::kInstructionColumn), Qt::DisplayRole)
                .toString();
        // ASSERT and not EXPECT, so the first instruction that is too wide ends the test and a
        // narrow column does not give a failure for each row.
        ASSERT_LE(fixed.horizontalAdvance(text),
                  view->columnWidth(DisassemblyModel::kInstructionColumn))
            << text.toStdString();
    }
    EXPECT_FALSE(view->horizontalScrollBar()->isVisible()) << "nothing cut at the edge";

    form->tabifyDockWidget(disassembly, cpu);
    QApplication::processEvents();
    // isHidden() tells whether a panel was closed, not whether another tab covers it, so both are
    // expected to be open here.
    EXPECT_FALSE(disassembly->isHidden());
    EXPECT_FALSE(cpu->isHidden());
    // expandedTo() takes the larger value in each direction, so the equality holds when the view
    // is at least as large as the canvas. A view ten pixels wider passes and one a pixel narrower
    // fails.
    EXPECT_EQ(canvasInView().expandedTo(kCanvas), canvasInView()) << "nothing of the canvas lost";
}

// Closed by its own close button, a panel's entry and button say so, and
// the CPU registers are no longer read.
TEST_F(Panels, AClosedPanelIsShownClosed)
{
    // Opened by the button and closed at the panel itself, so the state has to travel in both
    // directions.
    form->cpuRegistersButton->click();
    QApplication::processEvents();
    EXPECT_TRUE(form->cpuRegistersButton->isChecked());
    control<QDockWidget>("CpuRegistersPanel")->close();
    QApplication::processEvents();
    EXPECT_FALSE(form->cpuRegistersButton->isChecked());
    EXPECT_FALSE(menuEntry(*form, "ViewMenu", "&CPU registers")->isChecked());
}

// On a small screen the window grows only as far as the screen: the canvas
// scrolls, and the disassembly keeps its ten rows.
TEST_F(Panels, OnASmallScreenTheCanvasScrollsAndThePanelStaysReadable)
{
    // Replaces the large screen of SetUp() while the window is already shown, so the area has to
    // be asked for when the panel opens and not only once at the start.
    form->availableArea = [] { return QRect(0, 0, 1024, 700); };
    open(control<QDockWidget>("DisassemblyPanel"));
    // QRect::right() is left plus width minus one, so the last column of a screen 1024 wide is
    // 1023.
    EXPECT_LE(form->frameGeometry().right(), 1023);
    EXPECT_GE(form->disassemblyView->height(), form->disassemblyView->minimumSizeHint().height());
    EXPECT_GE(form->disassemblyView->width(), form->disassemblyView->minimumSizeHint().width());
}

// --- The layout kept between runs -------------------------------------------

class KeptLayout : public testing::Test
{
protected:
    // A run of the program: a window keeping its layout in the test's own
    // settings file, never the person's.
    struct Run
    {
        explicit Run(const QString& file, bool resetLayout = false)
            : settings(file, QSettings::IniFormat)
        {
            // The screen is fixed before the layout is read and the window shown, so that no step
            // of the start sees the real display.
            window.availableArea = [] { return QRect(0, 0, 1920, 1050); };
            window.keepLayoutIn(settings, resetLayout);
            window.show();
            QApplication::processEvents();
        }
        // The members are built in this order and destroyed in reverse. The host needs the clock,
        // the link needs the driver and the window needs both link and host; the settings stand
        // before the window so that they outlive it.
        VirtualClock clock;
        VirtualHost host{clock};
        SerialPort driver;
        TargetLink link{driver};
        QSettings settings;
        DebuggerWindow window{link, host};
    };
    QDockWidget* panel(Run& run, const char* name)
    {
        return run.window.findChild<QDockWidget*>(QLatin1String(name));
    }

    // Has to stand before `file`, whose path is made from it. GoogleTest builds a new fixture for
    // each test, so no test finds settings left by another.
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("tarvik-debugger.conf"));
    const QString demo = QString::fromStdString(sourcePath("examples/demo/demo.mod"));
};

TEST_F(KeptLayout, TheWindowComesBackAsItWasLeft)
{
    ASSERT_TRUE(folder.isValid());
    QSize leftSize;
    QSize firstRunSize;
    {
        Run first(file);
        // Taken before a module or a panel is opened, for comparison with the run that resets the
        // layout.
        firstRunSize = first.window.size();
        EXPECT_TRUE(panel(first, "DisassemblyPanel")->isHidden()) << "a first run";
        first.host.dialogAnswers.push_back(demo);
        first.window.openModule();
        first.window.disassemblyButton->click();
        // Moves the panel away from the right, where it opens by itself, so that finding it on the
        // left later proves its place was kept.
        first.window.addDockWidget(Qt::LeftDockWidgetArea, panel(first, "DisassemblyPanel"));
        // A size the window would not take by itself, so the second run can only have it from the
        // settings.
        first.window.resize(first.window.size() + QSize(40, 30));
        QApplication::processEvents();
        leftSize = first.window.size();
        first.window.close();
    }
    {
        Run second(file);
        EXPECT_EQ(second.window.size(), leftSize);
        QDockWidget* disassembly = panel(second, "DisassemblyPanel");
        EXPECT_FALSE(disassembly->isHidden());
        EXPECT_EQ(second.window.dockWidgetArea(disassembly), Qt::LeftDockWidgetArea);
        EXPECT_TRUE(second.window.disassemblyButton->isChecked());
        EXPECT_TRUE(panel(second, "CpuRegistersPanel")->isHidden());
        EXPECT_EQ(second.window.recentModules(), QStringList{QFileInfo(demo).absoluteFilePath()});
        // Nothing else is kept: the port box is as at every start.
        EXPECT_EQ(second.window.portBox->currentText(), "/dev/ttyS0");
        EXPECT_EQ(second.window.windowTitle(), "TarvikC16x Debugger");
        // The complete list of keys, which allKeys() gives in sorted order. Anything more that is
        // kept has to be added here.
        EXPECT_EQ(second.settings.allKeys(),
                  (QStringList{"modules/recent", "window/geometry", "window/panels"}));
        second.window.close();
    }
    {
        // --reset-layout: a first run's layout, the recent modules kept.
        Run reset(file, true);
        EXPECT_EQ(reset.window.size(), firstRunSize);
        EXPECT_TRUE(panel(reset, "DisassemblyPanel")->isHidden());
        EXPECT_FALSE(reset.window.disassemblyButton->isChecked());
        EXPECT_EQ(reset.window.findChild<QScrollArea*>()->viewport()->size(), kCanvas);
        EXPECT_EQ(reset.window.recentModules(), QStringList{QFileInfo(demo).absoluteFilePath()});
    }
}

TEST_F(KeptLayout, WhatCannotBeReadGivesAFirstRunsLayout)
{
    {
        // In a block of its own, because the destructor of QSettings writes the file and the run
        // below has to find it written.
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue("window/geometry", QByteArray("not a geometry"));
        settings.setValue("window/panels", QByteArray("\x01\x02"));
        // The empty path and the second "/a.mod" have to go when the list is read, while the other
        // two keep their order.
        settings.setValue("modules/recent", QStringList{"/a.mod", "", "/a.mod", "/b.mod"});
    }
    Run run(file);
    EXPECT_EQ(run.window.findChild<QScrollArea*>()->viewport()->size(), kCanvas);
    EXPECT_TRUE(panel(run, "DisassemblyPanel")->isHidden());
    EXPECT_EQ(run.window.recentModules(), (QStringList{"/a.mod", "/b.mod"}));
}

// The trace panel shows the lines of the protocol trace as they come.
TEST_F(WindowMenus, TheTracePanelShowsTraceLines)
{
    // Serves as the stream's buffer: what is written to `out` is gathered here and handed to
    // onLine at each line end, without the line break.
    TraceLines lines;
    std::ostream out(&lines);
    QStringList shown;
    lines.onLine = [&shown](const std::string& line) { shown << QString::fromStdString(line); };
    // The flush comes with "13.000 read" still unfinished, which must not send out half a line.
    out << "12.000 write " << 42 << '\n' << "13.000 read" << std::flush;
    EXPECT_EQ(shown, QStringList{"12.000 write 42"}) << "a line shows once it is whole";
    out << "\n";
    EXPECT_EQ(shown.size(), 2);

    form->appendTraceLine(QStringLiteral("12.000 write"));
    EXPECT_EQ(form->traceView->toPlainText(), "12.000 write");
}

} // namespace
