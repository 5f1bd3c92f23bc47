#include "target_link.h"

// Placeholder until the link lands: only what the window needs to build.

ShortBytes makeLoaderImage()
{
    static constexpr std::uint8_t kLoader[32] = {
        0xE6, 0xF0, 0x60, 0xFA, 0x7E, 0xB7, 0x9A, 0xB7, 0xFE, 0x70, 0x7E,
        0xB7, 0xF2, 0xF1, 0xB2, 0xFE, 0xB9, 0x20, 0x08, 0x01, 0xF1, 0x54,
        0xF1, 0x42, 0x46, 0xF2, 0xB7, 0xB7, 0x3D, 0xF4, 0x0D, 0x00};
    ShortBytes image;
    image.assign(kLoader);
    return image;
}

TargetLink::TargetLink(ComDriver& driver) : LoaderImage(makeLoaderImage()), m_driver(driver) {}

bool TargetLink::OpenTarget(std::string_view) { return false; }
std::int32_t TargetLink::SendBytes(std::int32_t) { return -1; }
std::int32_t TargetLink::ReceiveBytes(std::int32_t) { return -1; }
void TargetLink::CloseTarget() { TargetOpen = false; }
