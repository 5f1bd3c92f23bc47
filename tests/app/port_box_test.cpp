// The port box's list: its two fixed items, then the serial devices present.
#include "port_box.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A /dev of its own, with files named as the devices are.
class FakeDev : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the unique name over the six X characters in place, so it needs a
        // writable, terminated buffer; root is taken from it only after the call succeeded.
        std::string pattern = (fs::temp_directory_path() / "tarvik-dev-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }
    void add(const std::string& name)
    {
        // Makes serial/by-id for names that contain folders; for a plain name the parent is root
        // itself, which already exists.
        fs::create_directories((root / name).parent_path());
        // These are ordinary one-byte files, so the listing under test has to go by name, not by
        // kind of file.
        std::ofstream(root / name).put('\n');
    }
    std::string at(const std::string& name) const { return (root / name).string(); }

    fs::path root;
};

TEST_F(FakeDev, ByIdNamesFirstThenUsbThenAcmInNaturalOrder)
{
    for (const char* name :
         {"ttyACM0", "ttyUSB10", "ttyUSB2", "ttyS0", "ttyUSB", "ttyUSBx1", "tty1",
          "serial/by-id/usb-FTDI_FT232R-if00-port0", "serial/by-id/usb-Arduino_Uno-if00"})
        add(name);
    // Natural order puts ttyUSB2 before ttyUSB10, where plain text order would reverse them.
    // ttyS0, tty1, ttyUSB without a number and ttyUSBx1 are left out.
    EXPECT_EQ(serialDevicesPresent(root.string()),
              (std::vector<std::string>{at("serial/by-id/usb-Arduino_Uno-if00"),
                                        at("serial/by-id/usb-FTDI_FT232R-if00-port0"),
                                        at("ttyUSB2"), at("ttyUSB10"), at("ttyACM0")}));
}

TEST_F(FakeDev, NoFolderNoDevices)
{
    EXPECT_TRUE(serialDevicesPresent((root / "missing").string()).empty());
}

TEST_F(FakeDev, OpeningTheListLooksAgainAndKeepsWhatWasTyped)
{
    PortBox box({"/dev/ttyS0", "/dev/ttyUSB0"}, nullptr, root.string());
    EXPECT_EQ(box.count(), 2) << "only the fixed items until the list opens";

    add("ttyUSB0");
    box.setEditText("COM3");
    box.refreshDevices();
    // The found device lies under the temporary root, so its path differs from the fixed
    // /dev/ttyUSB0 and it becomes a third item.
    ASSERT_EQ(box.count(), 3);
    EXPECT_EQ(box.itemText(0), "/dev/ttyS0");
    EXPECT_EQ(box.itemText(1), "/dev/ttyUSB0");
    EXPECT_EQ(box.itemText(2), QString::fromStdString(at("ttyUSB0")));
    EXPECT_EQ(box.currentText(), "COM3");

    // A device chosen from the list stays chosen while another comes and goes.
    box.setCurrentIndex(2);
    add("ttyACM0");
    box.refreshDevices();
    // Two fixed items, ttyUSB0 and ttyACM0. The text is checked after each refresh because
    // rebuilding the list could otherwise move the choice.
    EXPECT_EQ(box.count(), 4);
    EXPECT_EQ(box.currentText(), QString::fromStdString(at("ttyUSB0")));
    fs::remove(root / "ttyACM0");
    box.refreshDevices();
    EXPECT_EQ(box.count(), 3);
    EXPECT_EQ(box.currentText(), QString::fromStdString(at("ttyUSB0")));
}

} // namespace
