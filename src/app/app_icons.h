#pragma once

#include <QIcon>

// The tool bar's pictures, drawn as SVG in resources/icons.
enum class ToolPicture { Open, Connect, Run, Step, Break, Reset, Exit };

QIcon toolPicture(ToolPicture picture);
// The application icon at 16, 32, 48, 64, 128 and 256 pixels.
QIcon applicationIcon();
