#pragma once

#include "session_engine.h"
#include "state_text.h"
#include "window_controls.h"

#include <QString>

#include <cstdint>
#include <optional>

class Host;
class ProgramImage;
class QWidget;
class SourceGrid;
class SourceGridModel;

// Draws the session: everything the window shows in answer to it (the
// state's controls, hints and labels, the IP's line, the dumps with what
// changed since the one before, the program panels' marks) is drawn here,
// from what the session holds. It is the session's observer; nothing else
// in the window draws the session.
class SessionPresenter final : public SessionObserver
{
public:
    SessionPresenter(QWidget& window, WindowControls& controls, SessionEngine& session,
                     WindowState& state, SourceGrid& grid, SourceGridModel& gridModel,
                     const ProgramImage& image, Host& host);

    // Draws every control, hint and label that follows the session from
    // what the session holds, and keeps the focus off controls that went
    // off.
    void drawSession();
    // The stop reason in the red label, which grows with its text.
    void showStopReason(const QString& reason);
    // The state label's text and the connect button's picture for
    // `session`, with the stop reason shown and the kind of the last run.
    void showSessionLook(SessionState session);
    // Selects the source line that holds the instruction pointer, marks it
    // as where the program stands and scrolls it into view with room.
    void showIpLine() override;
    // Marks the source row where the program stopped (a grid row), apart
    // from the selection, which the person may move; clearCurrentLine takes
    // the mark away while nothing stands stopped there.
    void showCurrentLine(int row);
    void clearCurrentLine();
    // Shows a dump the session received, marking what changed since the
    // one before.
    void showRegisters(const MonitorSession::Dump& dump);
    void showMemory(std::int32_t address, std::size_t area, const MonitorSession::Dump& dump);
    // The disassembly's marks and the buttons of the steps that follow the
    // program.
    void drawProgramPanels();

    // What the session asks of the window.
    std::int64_t nowMs() override;
    void message(const std::string& text) override;
    void sessionChanged() override;
    void registersArrived(const MonitorSession::Dump& dump) override;
    void memoryArrived(std::int32_t address, std::size_t area,
                       const MonitorSession::Dump& dump) override;
    void pictureCleared() override;
    void cpuRegistersArrived(const MonitorSession::Dump& dump) override;

private:
    QWidget& m_window;
    WindowControls& m_controls;
    SessionEngine& m_session;
    WindowState& m_state;
    SourceGrid& m_grid;
    SourceGridModel& m_gridModel;
    const ProgramImage& m_image;
    Host& m_host;
    std::optional<MonitorSession::Dump> m_previousCpu;
    // What was drawn last of the session.
    SessionState m_drawnState = SessionState::NotConnected;
    bool m_gridKeepsFocus = false;
};
