/*
 * Looks up serial devices under a device folder and offers them in an editable combo box. Opening
 * the list triggers a refresh, which drops the devices added last time, scans again and appends
 * what it finds behind the fixed items. Each group of names is filtered and sorted on its own, so
 * the groups keep their order. A folder that cannot be opened counts as empty.
 */
#include "port_box.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// Orders names by their text, with runs of digits compared as numbers.
bool naturallyBefore(const std::string& a, const std::string& b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
        // For "ttyUSB2" and "ttyUSB10" the letters match, then the runs "2" and "10" meet here;
        // one digit against two puts ttyUSB2 first.
        if (digit(a[i]) && digit(b[j])) {
            std::size_t endA = i;
            std::size_t endB = j;
            while (endA < a.size() && digit(a[endA]))
                ++endA;
            while (endB < b.size() && digit(b[endB]))
                ++endB;
            // Leading zeros aside, the longer run is the larger number.
            const std::string_view numberA = std::string_view(a).substr(i, endA - i);
            const std::string_view numberB = std::string_view(b).substr(j, endB - j);
            // A run of zeros becomes empty, so "0" and "00" are equal and come before "1".
            const auto trimmed = [](std::string_view n) {
                const std::size_t first = n.find_first_not_of('0');
                return first == std::string_view::npos ? std::string_view{} : n.substr(first);
            };
            const std::string_view valueA = trimmed(numberA);
            const std::string_view valueB = trimmed(numberB);
            if (valueA.size() != valueB.size())
                return valueA.size() < valueB.size();
            if (valueA != valueB)
                return valueA < valueB;
            // Equal numbers may differ in length, as "07" and "7" do, so each index moves to the
            // end of its own run.
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // One name is used up here; the one with less left comes first, and two with nothing left
    // count as equal, as sorting requires.
    return a.size() - i < b.size() - j;
}

// The names in `folder` that `wanted` accepts, in natural order; nothing for
// a folder that is missing or cannot be read.
template <typename Accept> std::vector<std::string> namesIn(const fs::path& folder, Accept wanted)
{
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error)
        return names;
    // A failed increment ends the loop, and the names gathered until then are still returned.
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error)
            break;
        std::string name = entries->path().filename().string();
        if (wanted(name))
            names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(), naturallyBefore);
    return names;
}

// "ttyUSB" followed by one or more digits, and nothing else.
bool isNumbered(const std::string& name, std::string_view prefix)
{
    // The bare prefix is refused here, since the digit test below would accept an empty rest.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

} // namespace

std::vector<std::string> serialDevicesPresent(const std::string& devRoot)
{
    const fs::path dev(devRoot);
    std::vector<std::string> devices;
    const fs::path byId = dev / "serial" / "by-id";
    // Links are not resolved, so one adapter can appear both here and under its ttyUSB or ttyACM
    // name.
    for (const std::string& name : namesIn(byId, [](const std::string&) { return true; }))
        devices.push_back((byId / name).string());
    for (const std::string_view prefix : {std::string_view("ttyUSB"), std::string_view("ttyACM")})
        for (const std::string& name :
             namesIn(dev, [prefix](const std::string& n) { return isNumbered(n, prefix); }))
            devices.push_back((dev / name).string());
    return devices;
}

PortBox::PortBox(const QStringList& fixedItems, QWidget* parent, std::string devRoot)
    : QComboBox(parent), m_fixedCount(fixedItems.size()), m_devRoot(std::move(devRoot))
{
    setEditable(true);
    addItems(fixedItems);
}

void PortBox::refreshDevices()
{
    const QString typed = currentText();
    // Taking items out may move the current item and with it the text.
    const QSignalBlocker quiet(this);
    // Removing from the end leaves the fixed items, which fill the indexes below m_fixedCount,
    // untouched.
    while (count() > m_fixedCount)
        removeItem(count() - 1);
    for (const std::string& device : serialDevicesPresent(m_devRoot)) {
        const QString path = QString::fromStdString(device);
        // A device that is already a fixed item is not listed twice.
        if (findText(path, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
            addItem(path);
    }
    const int chosen = findText(typed, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (chosen >= 0)
        setCurrentIndex(chosen);
    // Comes last because selecting an item changes the text, and typed text that matches no item
    // must survive too.
    setEditText(typed);
}

void PortBox::showPopup()
{
    refreshDevices();
    QComboBox::showPopup();
}
