#pragma once

#include "host.h"
#include "source_grid.h"
#include "window_state.h"

#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class QComboBox;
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
class QFrame;
class SourceGridModel;
class TargetLink;

// The debugger's one window. Every control is a member named as the window
// defines it (and carries that name as objectName); every user action is a
// handler method named after its control and event. The handlers live in
// files grouped by what they do; this class only builds the window.
class TForm1 final : public QWidget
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

    // --- Controls -------------------------------------------------------
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* Label7;
    QLabel* Label8;
    QToolBar* ToolBar1;
    QFrame* ToolButton1;
    QToolButton* SpeedButton1;
    QToolButton* SpeedButton6;
    QFrame* ToolButton2;
    QToolButton* SpeedButton2;
    QToolButton* SpeedButton3;
    QFrame* ToolButton3;
    QToolButton* SpeedButton4;
    QToolButton* SpeedButton5;
    QFrame* ToolButton4;
    QToolButton* SpeedButton7;
    QTableView* StringGrid1;
    QStatusBar* StatusBar1;
    QTableWidget* StringGrid2;
    QPushButton* LoadRegs;
    QComboBox* ComboBox1;
    QLineEdit* Edit1;
    QPlainTextEdit* Memo1;
    QLineEdit* Edit2;
    QPushButton* ShowLine;
    QPushButton* FillRegMem;
    QTabBar* TabControl1;
    QLineEdit* Edit3;
    QLineEdit* Edit4;
    OpenDialogSettings OpenDialog1;
    std::unique_ptr<PollTimer> Timer1;

    // --- Helpers over the controls ---------------------------------------
    // A speed button's hint: its tool tip and its accessible name.
    static QString hint(const QToolButton* button);
    static void setHint(QToolButton* button, const QString& text);
    // The status bar's panels 0 to 2.
    QString panelText(int panel) const;
    void setPanelText(int panel, const QString& text);

    SourceGrid& sourceGrid() { return m_sourceGrid; }
    SourceGridModel& sourceGridModel() { return *m_sourceGridModel; }
    WindowState& state() { return m_state; }
    Host& host() { return m_host; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createToolBar();
    void createSourceGrid();
    void createStatusBar();
    void createRegisterGrid();
    void createMemoryView();
    void createEdits();
    void setTabOrder();
    void connectHandlers();
    void showSelectedRow(int row);

    // Connection (connection.cpp).
    void connectTarget();
    void disconnectTarget();
    bool sendZeroByte();
    bool receiveIdentification();
    bool sendFirstStageLoader();
    bool sendLoaderBlocks(const std::vector<std::uint8_t>& loader);
    void receiveAcknowledge();
    bool sendImageLines(const std::vector<std::string_view>& lines);
    void enterRunningState();
    void appendPanelText(int panel, const QString& text);
    void showDownloadProgress(std::size_t done, std::size_t total);

    WindowState& m_state;
    TargetLink& m_link;
    Host& m_host;
    SourceGrid m_sourceGrid;
    SourceGridModel* m_sourceGridModel = nullptr;
    QLabel* m_panels[3] = {};
    QProgressBar* m_downloadProgress = nullptr;
    // While a handler runs that lets paint events through, a close request
    // waits for its end.
    bool m_inHandler = false;
    bool m_closeDeferred = false;
    friend class HandlerScope;
};
