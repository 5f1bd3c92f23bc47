#pragma once

#include "call_stack.h"
#include "data_panel.h"

#include <functional>

class QLabel;
class QTableWidget;

// The call stack: the procedure holding the IP, then each return address
// found on the stack from SP up to its top (STKUN), with the procedure,
// source line and address of each. A double click selects that line. The
// module carries no frame information: the panel says that the frames are
// read from the stack.
class CallStackPanel final : public DataPanel
{
public:
    // The stack is read this far from SP: 8 dumps, 128 words.
    static constexpr std::size_t kStackDumps = 8;
    static constexpr int kMostFrames = 32;
    enum Column { kProcedure, kLine, kAddress, kStack, kColumnCount };

    explicit CallStackPanel(QWidget* parent);

    std::size_t stackDumps() const override { return kStackDumps; }
    void moduleChanged(const ModuleData& module) override;
    void draw(const SessionSnapshot& snapshot) override;

    const CallStack& callStack() const { return m_stack; }
    QTableWidget* table() const { return m_table; }
    // Told of the source line a double click chose.
    std::function<void(int line)> lineChosen;

private:
    const ModuleData* m_module = nullptr;
    CallStack m_stack;
    QTableWidget* m_table = nullptr;
    QLabel* m_note = nullptr;
};
