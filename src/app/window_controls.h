#pragma once

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTabBar;
class QTableView;
class QTableWidget;
class QToolBar;
class QToolButton;
class DisassemblyView;

// The status bar's panels.
enum StatusPanel : int {
    kStartPanel = 0,      // the module's start label and address
    kBreakpointPanel = 1, // the last breakpoint action, "S" or "D"
    kConnectionPanel = 2, // the connection and the progress of a connect
};

// The window's controls, each named for what it is. The canvas makes those
// of the canvas, the program panels theirs; the parts of the window reach
// them here.
struct WindowControls
{
    // The canvas: labels.
    QLabel* registersLabel = nullptr;
    QLabel* portLabel = nullptr;
    QLabel* lineSettingsLabel = nullptr;
    QLabel* memoryStartLabel = nullptr;
    QLabel* ipLabel = nullptr;
    QLabel* stopReasonLabel = nullptr;
    QLabel* pswLabel = nullptr;
    QLabel* interruptLevelLabel = nullptr;
    // The state in words, below the IP box's row: where the program and the
    // link stand, why the program stopped and what to press next.
    QLabel* stateLabel = nullptr;
    // The tool bar and its buttons, left to right.
    QToolBar* toolBar = nullptr;
    QFrame* toolBarLead = nullptr;
    QToolButton* openButton = nullptr;
    QToolButton* connectButton = nullptr;
    QFrame* fileSeparator = nullptr;
    QToolButton* runButton = nullptr;
    QToolButton* stepButton = nullptr;
    QFrame* runSeparator = nullptr;
    QToolButton* breakButton = nullptr;
    QToolButton* resetButton = nullptr;
    QFrame* controlSeparator = nullptr;
    QToolButton* stepIntoButton = nullptr;
    QToolButton* stepOutButton = nullptr;
    QToolButton* instructionStepButton = nullptr;
    QFrame* programSeparator = nullptr;
    QToolButton* disassemblyButton = nullptr;
    QToolButton* cpuRegistersButton = nullptr;
    QFrame* panelSeparator = nullptr;
    QToolButton* exitButton = nullptr;
    // The source, the registers and the memory.
    QTableView* sourceView = nullptr;
    QTableWidget* registerGrid = nullptr;
    QPushButton* loadButton = nullptr;
    QComboBox* portBox = nullptr;
    QLineEdit* memoryStartEdit = nullptr;
    QPlainTextEdit* memoryView = nullptr;
    QTabBar* memoryAreaTabs = nullptr;
    QLineEdit* ipEdit = nullptr;
    QLineEdit* pswEdit = nullptr;
    QLineEdit* interruptLevelEdit = nullptr;
    // The window's two invisible buttons: ShowLine selects the IP's line;
    // FillRegMem is kept for its name only (the presenter draws the dumps).
    QPushButton* showLineButton = nullptr;
    QPushButton* fillRegMemButton = nullptr;
    QStatusBar* statusBar = nullptr;
    QLabel* statusPanels[3] = {};
    // Shown beside the connection panel while an image is downloaded.
    QProgressBar* downloadProgress = nullptr;
    // The program panels: the module's machine code and the CPU's own
    // registers.
    DisassemblyView* disassemblyView = nullptr;
    QTableWidget* cpuRegisterGrid = nullptr;
    // The protocol trace of this run, in a panel of its own.
    QPlainTextEdit* traceView = nullptr;
};
