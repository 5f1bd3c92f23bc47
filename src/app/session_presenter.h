#pragma once

#include "session_engine.h"
#include "session_snapshot.h"
#include "state_text.h"
#include "window_controls.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

class Host;
class ProgramImage;
class QWidget;
class SourceGrid;
class SourceGridModel;

// The module's start as its listing gives it: the label and the address
// text the IP box shows until the program stops somewhere.
struct ModuleStart
{
    std::string label;
    std::string addressText;
};

// Draws the session: everything the window shows of it (the state's
// controls, hints and labels, the IP's line, the breakpoint marks, the
// readings with what changed against what the person saw before, the
// program panels' marks) is drawn here, from the session's snapshot. It is
// the session's observer; nothing else in the window draws the session, and
// the session touches no widget.
class SessionPresenter final : public SessionObserver
{
public:
    SessionPresenter(QWidget& window, WindowControls& controls, SessionEngine& session,
                     const ModuleStart& start, SourceGrid& grid, SourceGridModel& gridModel,
                     const ProgramImage& image, Host& host);

    // Draws every control, hint and label that follows the session, and
    // what of its readings is new, and keeps the focus off controls that
    // went off.
    void drawSession();
    // The state label alone, with how long the window has waited for the
    // board: drawn again by the poller's ticks.
    void drawStateLine();
    // Selects the source line that holds the instruction pointer, marks it
    // as where the program stands and scrolls it into view with room.
    void showIpLine();
    // Marks the source row where the program stopped (a grid row), apart
    // from the selection, which the person may move; clearCurrentLine takes
    // the mark away while nothing stands stopped there.
    void showCurrentLine(int row);
    void clearCurrentLine();
    // The disassembly's marks and the buttons of the steps that follow the
    // program.
    void drawProgramPanels();
    // A reading in the register grid, the memory view (`start` labels it
    // while nothing is read) and the CPU registers, with what changed
    // against what was seen before marked.
    void drawRegisters(const Reading& registers);
    void drawMemory(const Reading& memory, std::int32_t start);
    void drawCpuRegisters(const Reading& cpu);
    // The IP box's text for a snapshot.
    QString ipText(const SessionSnapshot& snapshot) const;

    const SessionSnapshot& drawn() const { return m_drawn; }
    // Runs after every drawing of the session: the window brings its
    // poller to when the session must look at the line again.
    std::function<void()> afterDrawing;
    // Draws the data panels (watches, memory window, call stack,
    // breakpoints) at every drawing of the session.
    std::function<void(const SessionSnapshot&)> drawPanels;
    // Told of each of the session's events, as the log shows it: with the
    // source line of the address it names.
    std::function<void(const QString& event)> noted;

    // What the session asks of the window.
    std::int64_t nowMs() override;
    void message(const std::string& text) override;
    void sessionChanged() override;
    void noteEvent(const std::string& text) override;

private:
    void drawStopReason(const SessionSnapshot& snapshot);
    void drawMarks(const SessionSnapshot& snapshot);
    void drawReadings(const SessionSnapshot& snapshot);

    QWidget& m_window;
    WindowControls& m_controls;
    SessionEngine& m_session;
    const ModuleStart& m_start;
    SourceGrid& m_grid;
    SourceGridModel& m_gridModel;
    const ProgramImage& m_image;
    Host& m_host;
    // What was drawn last of the session.
    SessionSnapshot m_drawn;
    std::map<int, std::string_view> m_drawnMarks;
    bool m_gridKeepsFocus = false;
};
