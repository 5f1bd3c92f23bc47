#pragma once

#include <QComboBox>

#include <string>
#include <vector>

// The serial devices present under `devRoot` ("/dev" on a running system),
// as paths a person can type into the port box: the stable names under
// serial/by-id first, then ttyUSB<n>, then ttyACM<n>, each group in its
// natural order (ttyUSB2 before ttyUSB10). Empty when there are none or the
// folder cannot be read.
std::vector<std::string> serialDevicesPresent(const std::string& devRoot);

// The port box: an editable combo box whose list holds its fixed items and,
// after them, the serial devices present, looked up anew each time the list
// is opened so that an adapter plugged in meanwhile is offered. What the
// person typed or chose stays in the box.
class PortBox final : public QComboBox
{
    Q_OBJECT
public:
    explicit PortBox(const QStringList& fixedItems, QWidget* parent = nullptr,
                     std::string devRoot = "/dev");

    // Puts the devices present after the fixed items.
    void refreshDevices();
    void showPopup() override;

private:
    qsizetype m_fixedCount;
    std::string m_devRoot;
};
