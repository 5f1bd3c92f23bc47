#pragma once

#include "host.h"
#include "program_image.h"
#include "session_engine.h"
#include "source_grid.h"
#include "state_text.h"
#include "window_state.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStatusBar;
class QTabBar;
class QTableView;
class QTableWidget;
class QToolBar;
class QToolButton;
class QFrame;
class DisassemblyView;
class SourceGridModel;
class TargetLink;

// The status bar's panels.
enum StatusPanel : int {
    kStartPanel = 0,      // the module's start label and address
    kBreakpointPanel = 1, // the last breakpoint action, "S" or "D"
    kConnectionPanel = 2, // the connection and the progress of a connect
};

// The debugger's one window. Every control is a member named as the window
// defines it (and carries that name as objectName); every user action is a
// handler method named after its control and event, and other handlers call
// them directly.
//
// The handlers live in files by role: module_files.cpp, connection.cpp,
// poller.cpp, register_view.cpp, breakpoints.cpp, run_control.cpp and
// single_step.cpp. A handler reads as the steps it performs; the rules live
// in src/core as plain functions, and what one file needs on its own stays
// in that file, as file-local functions over the accessors below.
class TForm1 final : public QWidget, private SessionObserver
{
    Q_OBJECT
public:
    TForm1(WindowState& state, TargetLink& link, Host& host, QWidget* parent = nullptr);
    ~TForm1() override;

    // --- Handlers -------------------------------------------------------
    // Opening a module (module_files.cpp).
    void SpeedButton1Click();
    void ShowLineClick();
    // Connection (connection.cpp).
    void SpeedButton6Click();
    void SpeedButton7Click();
    // The poller (poller.cpp).
    void Timer1Timer();
    // Registers and memory (register_view.cpp).
    void LoadRegsClick();
    void FillRegMemClick();
    void Edit1Change();
    void TabControl1Change();
    // Breakpoints (breakpoints.cpp).
    void StringGrid1DblClick();
    // Run, break and reset (run_control.cpp).
    void SpeedButton2Click();
    void SpeedButton4Click();
    void SpeedButton5Click();
    // Single step, and run to the selected line (single_step.cpp).
    void SpeedButton3Click();
    void RunToLineClick();

    // The steps that follow the program, and the panels of its machine code
    // and the CPU's registers (program_panels.cpp).
    void StepIntoClick();
    void StepOutClick();
    void InstructionStepClick();
    void toggleDisassembly();
    void toggleCpuRegisters();

    // --- Controls -------------------------------------------------------
    QLabel* registersLabel;
    QLabel* portLabel;
    QLabel* lineSettingsLabel;
    QLabel* memoryStartLabel;
    QLabel* ipLabel;
    QLabel* stopReasonLabel;
    QLabel* pswLabel;
    QLabel* interruptLevelLabel;
    QToolBar* toolBar;
    QFrame* toolBarLead;
    QToolButton* openButton;
    QToolButton* connectButton;
    QFrame* fileSeparator;
    QToolButton* runButton;
    QToolButton* stepButton;
    QFrame* runSeparator;
    QToolButton* breakButton;
    QToolButton* resetButton;
    QFrame* controlSeparator;
    QToolButton* exitButton;
    QTableView* sourceView;
    QStatusBar* statusBar;
    QTableWidget* registerGrid;
    QPushButton* loadButton;
    QComboBox* portBox;
    QLineEdit* memoryStartEdit;
    QPlainTextEdit* memoryView;
    QLineEdit* ipEdit;
    QPushButton* showLineButton;
    QPushButton* fillRegMemButton;
    QTabBar* memoryAreaTabs;
    QLineEdit* pswEdit;
    QLineEdit* interruptLevelEdit;
    OpenDialogSettings openDialog;
    std::unique_ptr<PollTimer> pollTimer;

    // --- Beyond the fixed controls: the state in words ------------------
    // The state label (objectName "StateLabel"), always visible below the
    // IP box's row: where the program and the link stand, why the program
    // stopped and what to press next. The red stop label keeps its texts.
    QLabel* stateLabel = nullptr;
    void showStateText(const QString& text);
    // The state label's text and the connect button's picture for
    // `session`, with the stop reason shown and the kind of the last run.
    void showSessionLook(SessionState session);




    // --- What the handler files share -----------------------------------
    // A speed button's hint: its tool tip and its accessible name.
    static QString hint(const QToolButton* button);
    static void setHint(QToolButton* button, const QString& text);
    QString panelText(StatusPanel panel) const;
    void setPanelText(StatusPanel panel, const QString& text);

    // Beyond the window's own controls: the tool bar's buttons for the
    // steps that follow the program and for the panels, and the side panel
    // beside the source grid with the disassembly and the CPU registers.
    QFrame* programSeparator = nullptr;
    QToolButton* stepIntoButton = nullptr;
    QToolButton* stepOutButton = nullptr;
    QToolButton* instructionStepButton = nullptr;
    QToolButton* disassemblyButton = nullptr;
    QToolButton* cpuRegistersButton = nullptr;
    QWidget* sidePanel = nullptr;
    DisassemblyView* disassemblyView = nullptr;
    QTableWidget* cpuRegisterGrid = nullptr;
    // Reads the module's image from its .hex for the disassembly and the
    // steps; an image that cannot be read leaves both without one.
    void loadProgramImage();

    SourceGrid& sourceGrid() { return m_sourceGrid; }
    SourceGridModel& sourceGridModel() { return *m_sourceGridModel; }
    WindowState& state() { return m_state; }
    // The session with the board: the window hands it the person's actions
    // and draws what it holds.
    SessionEngine& session() { return m_session; }
    TargetLink& link() { return m_link; }
    Host& host() { return m_host; }

    // Draws every control, hint and label that follows the session from
    // what the session holds, and keeps the focus off controls that went
    // off.
    void drawSession();
    // The window as a disconnect leaves it: timer off, the link closed, the
    // session not connected.
    void showNotConnected();
    // The stop reason in the red label, which grows with its text.
    void showStopReason(const QString& reason);
    // Forgets what was shown of the program on the board (stop reason, PSW,
    // registers, memory): it belongs to a program that is gone.
    void clearProgramPicture();
    // Shows a dump the session received, marking what changed since the
    // one before.
    void showRegisters(const MonitorSession::Dump& dump);
    void showMemory(std::int32_t address, std::size_t area, const MonitorSession::Dump& dump);
    // Marks the source row where the program stopped (a grid row), apart
    // from the selection, which the person may move; clearCurrentLine takes
    // the mark away while nothing stands stopped there.
    void showCurrentLine(int row);
    void clearCurrentLine();
    // Shrinks the window to fit `available` (a screen's free area) and moves
    // it inside, when its default size and place do not fit there.
    void fitInto(const QRect& available);

    // The window's size as it comes up; larger sizes give the source grid
    // the room, smaller ones scroll the controls.
    static constexpr int kDefaultWidth = 886;
    static constexpr int kDefaultHeight = 572;

    // Shown beside the connection panel while an image is downloaded.
    QProgressBar* downloadProgress() { return m_downloadProgress; }
    // True while a handler is under way (a connect's download, a message
    // box): input that would start another one is dropped meanwhile.
    bool handlerUnderWay() const { return m_handlerDepth > 0; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class Canvas;
    void createCanvas();
    void anchorControls();
    void createToolBar();
    void createSourceGrid();
    void createStatusBar();
    void createRegisterGrid();
    void createMemoryView();
    void createEdits();
    void setTabOrder();
    void connectHandlers();
    // Wraps a handler so that it runs only when no other is under way.
    using HandlerGate = std::function<std::function<void()>(void (TForm1::*)(), const char*)>;
    void createShortcuts(const HandlerGate& on);
    void showSelectedRow(int row);

    // What the session asks of the window.
    std::int64_t nowMs() override;
    void message(const std::string& text) override;
    void sessionChanged() override;
    void showIpLine() override;
    void registersArrived(const MonitorSession::Dump& dump) override;
    void memoryArrived(std::int32_t address, std::size_t area,
                       const MonitorSession::Dump& dump) override;
    void pictureCleared() override;
    void cpuRegistersArrived(const MonitorSession::Dump& dump) override;

    void createProgramPanels();
    // Gives every control its name (objectName, accessibleDescription).
    void nameControls();
    // Places every control again for the window's size (a panel came or went).
    void placeControls();
    void placeSidePanel(QSize extra);
    void drawProgramPanels();

    WindowState& m_state;
    TargetLink& m_link;
    Host& m_host;
    // The grid's data outlives its Qt model: the destructor deletes the
    // model (a child) before the members go.
    SourceGrid m_sourceGrid;
    SourceGridModel* m_sourceGridModel = nullptr;
    SessionEngine m_session;
    ProgramImage m_programImage;
    std::optional<MonitorSession::Dump> m_previousCpu;
    std::unique_ptr<SessionLine> m_sessionLine;
    // Every control lies on the canvas, which the scroll area shows: at the
    // default size and above the canvas fills it, below it scrolls.
    QScrollArea* m_scrollArea = nullptr;
    Canvas* m_canvas = nullptr;
    QLabel* m_panels[3] = {};
    QProgressBar* m_downloadProgress = nullptr;
    // Every handler runs inside a HandlerScope; a close request made while
    // one is under way is carried out when the outermost has ended.
    int m_handlerDepth = 0;
    bool m_closeDeferred = false;
    // What the window drew last of the session.
    SessionState m_drawnState = SessionState::NotConnected;
    bool m_gridKeepsFocus = false;
    friend class HandlerScope;
};
