#pragma once

#include "data_panel.h"
#include "memory_rows.h"

#include <cstdint>
#include <optional>

class Host;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The memory window: 256 bytes from any address (typed in hex or as a
// variable's name) as hex bytes or words with their characters, Page Up
// and Page Down by 256, or following a register (SP or any of R0 to R15).
// Changed bytes are red and bold; where a breakpoint is planted the
// program's own bytes are shown, underlined.
class MemoryPanel final : public DataPanel
{
public:
    // What the window follows: nothing (its address), SP, or Rn.
    enum class Follow { Address, Sp, Register };

    MemoryPanel(Host& host, QWidget* parent);

    std::vector<AddressRange> wantedRanges() const override;
    // Following SP, the CPU registers are read for it.
    std::size_t stackDumps() const override { return m_follow == 1 ? 1 : 0; }
    void moduleChanged(const ModuleData& module) override;
    void draw(const SessionSnapshot& snapshot) override;

    std::uint32_t start() const { return m_start; }
    // Shows the window from `text` (hex or a name); false, with a message,
    // for text that is neither.
    bool showFrom(const QString& text);
    void setStart(std::uint32_t start);
    void pageDown();
    void pageUp();
    // 0: the address; 1: SP; 2 to 17: R0 to R15.
    void follow(int choice);
    void setFormat(MemoryCellFormat format);
    QTableWidget* table() const { return m_table; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The start the followed register gives in `snapshot`, if read.
    std::optional<std::uint32_t> followedStart(const SessionSnapshot& snapshot) const;
    void changedByPerson();
    void showStartText();

    Host& m_host;
    const ModuleData* m_module = nullptr;
    std::uint32_t m_start = 0xF600;
    MemoryCellFormat m_format = MemoryCellFormat::Bytes;
    int m_follow = 0;
    QLineEdit* m_edit = nullptr;
    QLabel* m_name = nullptr;
    QComboBox* m_formatBox = nullptr;
    QComboBox* m_followBox = nullptr;
    QPushButton* m_pageUp = nullptr;
    QPushButton* m_pageDown = nullptr;
    QTableWidget* m_table = nullptr;
};
