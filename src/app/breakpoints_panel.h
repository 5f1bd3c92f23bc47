#pragma once

#include "data_panel.h"

#include <cstdint>
#include <functional>
#include <vector>

class QPushButton;
class QTableWidget;
class SessionEngine;

// Every breakpoint the person set, with its line, address, source text and
// whether it is on: switched off (out of the program, kept in the list) and
// on again by its check box, deleted one at a time or all at once; a double
// click goes to its line. A step's own breakpoints are not the person's and
// are not listed.
class BreakpointsPanel final : public DataPanel
{
public:
    enum Column { kOn, kLine, kAddress, kName, kSource, kColumnCount };

    BreakpointsPanel(SessionEngine& session, QWidget* parent);

    void moduleChanged(const ModuleData& module) override;
    void draw(const SessionSnapshot& snapshot) override;

    QTableWidget* table() const { return m_table; }
    // Told of the source line a double click chose.
    std::function<void(int line)> lineChosen;

private:
    void switched(int row, bool on);
    void deleteSelected();
    QString nameOf(std::int32_t address) const;

    SessionEngine& m_session;
    const ModuleData* m_module = nullptr;
    std::vector<SessionSnapshot::Listed> m_listed;
    bool m_drawing = false;
    QTableWidget* m_table = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_deleteAll = nullptr;
};
