#pragma once

#include <QIcon>

// The tool bar's pictures, drawn as SVG in resources/icons. The connect
// button shows Connect while no link is open and Connected while one is.
enum class ToolPicture { Open, Connect, Connected, Run, Step, Break, Reset, Exit };

// Each picture is made once per application and then handed out again; each
// of its sizes is rendered from the SVG once, when it is first shown.
QIcon toolPicture(ToolPicture picture);
// The application icon at 16, 32, 48, 64, 128 and 256 pixels.
QIcon applicationIcon();

// For measuring start-up: forgets every rendered picture, so that the next
// calls render again as at a fresh start; and, with `blank`, hands out
// empty icons instead, as for a window without pictures.
void forgetRenderedPictures();
void setBlankPictures(bool blank);
