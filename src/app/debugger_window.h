#pragma once

#include "connect_controller.h"
#include "host.h"
#include "module_opener.h"
#include "program_image.h"
#include "session_engine.h"
#include "session_log.h"
#include "session_presenter.h"
#include "source_grid.h"
#include "window_controls.h"

#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Canvas;
class DataPanels;
class ProgramPanels;
class QAction;
class QDockWidget;
class QScrollArea;
class QSettings;
class SourceGridModel;
class TargetLink;
class WindowCommands;
class WindowLayoutStore;

// The debugger's one window, composed of parts with one job each: the
// canvas makes the fixed controls at their places (window_controls.h names
// them), the commands are actions with their keys behind one handler gate,
// in the menu bar above the canvas; the presenter draws the session; panels
// dock around the canvas (the program panels show the machine code and the
// CPU's registers); the module opener and the connect controller do what
// their names say. The handlers below are the person's actions; each hands
// its work to the part it belongs to or to the session and returns.
class DebuggerWindow final : public QMainWindow, public WindowControls
{
    Q_OBJECT
public:
    DebuggerWindow(TargetLink& link, Host& host, QWidget* parent = nullptr);
    ~DebuggerWindow() override;

    // --- Handlers -------------------------------------------------------
    void openModule();
    void toggleConnection();
    void exitDebugger();
    void run();
    void stepOver();
    void breakProgram();
    void resetProgram();
    void stepInto();
    void stepOut();
    void stepInstruction();
    // Run to the selected line: a step whose temporary breakpoint stands on
    // that line rather than the next one.
    void runToLine();
    // Set or clear the breakpoint at the selected line's address.
    void toggleBreakpoint();
    // Load: a reading of the registers and the memory at the memory-start
    // box.
    void loadRegisters();
    // Another memory area's tab: its start address into the box, then a
    // fresh reading while the target is stopped.
    void selectMemoryArea();
    // Every change of the memory-start box, typed or written, becomes the
    // selected area's start address.
    void memoryStartChanged();
    // Selects and marks the source line of the instruction pointer.
    void selectIpLine();
    void toggleDisassembly();
    void toggleCpuRegisters();
    // Help: every command with its keys, and the program's version.
    void showKeys();
    void showAbout();
    // Opens `path`, one of the File menu's recent modules, as Open does.
    void openRecentModule(const QString& path);
    // The poller: the session reads what the monitor has sent and acts on
    // it, and says when the next tick is due.
    void pollTick();
    // Brings the poller's next tick to when the session must look at the
    // line again (an answer to what a handler just sent), while it runs.
    void reschedulePoll();

    OpenDialogSettings openDialog;
    std::unique_ptr<PollTimer> pollTimer;

    // --- Panels and the kept layout ---------------------------------------
    // Docks `panel` (which has an objectName) in `area`, closed at first:
    // movable, floatable, closable, tabbable with the others. Its entry in
    // the View menu is `toggle` (a command's action) or else the panel's own
    // toggle; its place is kept with the layout. Opening it gives it room:
    // the window grows where the screen allows, and the canvas keeps its
    // size.
    // `opened` is told each time the panel opens or closes, however that came
    // about (its entry, its close button, a kept layout).
    void addPanel(QDockWidget* panel, Qt::DockWidgetArea area, QAction* toggle = nullptr,
                  std::function<void(bool open)> opened = {});
    // Tells the panels that opened or closed since the last look; a panel
    // shown or hidden by code calls this after.
    void notePanels();
    // Keeps the layout in `settings` from now on: the window comes back as
    // the last run left it, or with a first run's layout where
    // `resetLayout` says so or nothing is kept. Without a call nothing is
    // kept (as in tests).
    void keepLayoutIn(QSettings& settings, bool resetLayout);
    void saveLayout();
    // The modules opened last, newest first.
    const QStringList& recentModules() const { return m_recentModules; }
    // The screen's free area the window may grow into; the window's screen
    // unless told otherwise.
    std::function<QRect()> availableArea;
    // The title with the module's name beside the caption, once a module's
    // source stands in the grid; and a module opened whole goes first in the
    // recent ones.
    void showModuleTitle(const QString& sourcePath);
    void rememberModule(const QString& sourcePath);
    // One line of the protocol trace, for its panel.
    void appendTraceLine(const QString& line);
    // What the window said and the session's events, for the log panel;
    // `logEvent` adds an event of the window's own.
    SessionLog& sessionLog() { return m_log; }
    void logEvent(const QString& text) { m_log.addEvent(text); }

    // --- The parts and what they share ----------------------------------
    QString panelText(StatusPanel panel) const;
    void setPanelText(StatusPanel panel, const QString& text);
    SourceGrid& sourceGrid() { return m_sourceGrid; }
    SourceGridModel& sourceGridModel() { return *m_sourceGridModel; }
    // The module's start label and address as its listing gives them.
    ModuleStart& moduleStart() { return m_moduleStart; }
    // The session with the board: the window hands it the person's actions,
    // and the presenter draws what it holds.
    SessionEngine& session() { return m_session; }
    const SessionEngine& session() const { return m_session; }
    SessionPresenter& presenter() { return m_presenter; }
    ProgramImage& programImage() { return m_programImage; }
    ProgramPanels& programPanels() { return *m_programPanels; }
    // Watches, the memory window, the call stack and the breakpoints.
    DataPanels& dataPanels() { return *m_dataPanels; }
    WindowCommands& commands() { return *m_commands; }
    TargetLink& link() { return m_link; }
    Host& host() { return m_host; }

    // The window as a disconnect leaves it: timer off, the link closed, the
    // session not connected.
    void showNotConnected();
    // Before the line closes (disconnect, exit) while breakpoints stand in
    // the program: stopped, they are taken out with their words; running,
    // the person is told they stay and may break first. False when the
    // close is not to go on now; `then` runs once the clears are out.
    bool takeOutBreakpointsBeforeClosing(const QString& closing, std::function<void()> then);
    // Shrinks the window to fit `available` (a screen's free area) and moves
    // it inside, when its default size and place do not fit there.
    void fitInto(const QRect& available);
    // True while a handler is under way (a connect's download, a message
    // box): input that would start another one is dropped meanwhile.
    bool handlerUnderWay() const { return m_handlerDepth > 0; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createCentralCanvas();
    void createTracePanel();
    void createLogPanel();
    void giveRoom(QDockWidget* panel);
    void setTabOrder();
    void connectControls();
    void showSelectedRow(int row);

    TargetLink& m_link;
    // The host the parts use is the one given, with every message it shows
    // kept in the log.
    SessionLog m_log;
    LoggingHost m_loggingHost;
    Host& m_host;
    // The grid's data outlives its Qt model: the destructor deletes the
    // model (a child) before the members go.
    SourceGrid m_sourceGrid;
    SourceGridModel* m_sourceGridModel = nullptr;
    SessionEngine m_session;
    ModuleStart m_moduleStart;
    ProgramImage m_programImage;
    std::unique_ptr<SessionLine> m_sessionLine;
    SessionPresenter m_presenter;
    ModuleOpener m_moduleOpener{*this};
    ConnectController m_connectController{*this};
    // Every control lies on the canvas, which the scroll area shows: at the
    // default size and above the canvas fills it, below it scrolls.
    QScrollArea* m_scrollArea = nullptr;
    Canvas* m_canvas = nullptr;
    ProgramPanels* m_programPanels = nullptr;
    DataPanels* m_dataPanels = nullptr;
    WindowCommands* m_commands = nullptr;
    std::unique_ptr<WindowLayoutStore> m_layoutStore;
    QStringList m_recentModules;
    // In the View menu: the panels stand before it, the log and the trace
    // after it.
    QAction* m_panelsEnd = nullptr;
    // While a kept layout is put back, opened panels take the room it gives.
    bool m_restoring = false;
    struct Panel
    {
        QDockWidget* dock;
        std::function<void(bool open)> opened;
        bool open = false;
    };
    std::vector<Panel> m_panels;
    // Every handler runs inside a HandlerScope; a close request made while
    // one is under way is carried out when the outermost has ended.
    int m_handlerDepth = 0;
    bool m_closeDeferred = false;
    // What closes the line once the breakpoints' clears have gone out.
    std::function<void()> m_afterClears;
    friend class HandlerScope;
};
