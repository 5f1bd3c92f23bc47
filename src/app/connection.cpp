// Connect, disconnect and exit.
#include "main_window.h"

#include "target_link.h"

void TForm1::SpeedButton6Click() {}

void TForm1::SpeedButton7Click()
{
    if (m_link.TargetOpen)
        m_link.CloseTarget();
    m_host.Terminate();
}
