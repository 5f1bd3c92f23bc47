#pragma once

#include "data_panel.h"
#include "watches.h"

#include <vector>

class Host;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// The watches: the module's variables by name, each in its type's own
// reading and in hex, arrays expandable, changed values red and bold; the
// person adds any name of the symbol table or any address (with a size) and
// removes entries. What could not be read (no symbol table, a type not
// known) is said below the list.
class WatchesPanel final : public DataPanel
{
public:
    // An array's first bytes are read, no more: a watch costs a few dumps.
    static constexpr std::uint32_t kMostBytes = 256;
    enum Column { kName, kValue, kHex, kType, kAddress, kColumnCount };

    WatchesPanel(Host& host, QWidget* parent);

    std::vector<AddressRange> wantedRanges() const override;
    void moduleChanged(const ModuleData& module) override;
    void draw(const SessionSnapshot& snapshot) override;

    // Adds the watch of a name of the symbol table or of a hex address (read
    // as `size`); false, with a message, for text that is neither.
    bool addWatch(const QString& text, WatchSize size);
    void removeWatch(int index);
    const std::vector<Watch>& watches() const { return m_watches; }
    QTreeWidget* view() const { return m_view; }

private:
    void addTyped();
    void removeSelected();
    void rebuild();
    void showNote();

    Host& m_host;
    const ModuleData* m_module = nullptr;
    std::vector<Watch> m_watches;
    QTreeWidget* m_view = nullptr;
    QLineEdit* m_edit = nullptr;
    QComboBox* m_size = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QLabel* m_note = nullptr;
};
