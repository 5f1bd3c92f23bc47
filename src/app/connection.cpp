// Connect, disconnect and exit: the bootstrap download that brings a reset
// board up to its monitor, and the way back.
#include "main_window.h"

#include "bootstrap_download.h"
#include "hex_text.h"
#include "source_grid_model.h"
#include "target_link.h"

#include <QComboBox>
#include <QMetaObject>
#include <QProgressBar>
#include <QTableView>
#include <QToolButton>

namespace {

const QString kConnectHint = QStringLiteral("connect to target");
const QString kDisconnectHint = QStringLiteral("disconnect target");

QString hexOf(std::uint8_t byte)
{
    return QString::fromStdString(ByteToHex(byte));
}

QString pathText(const std::string& path)
{
    return QString::fromStdString(path);
}

} // namespace

// Marks the window busy for the length of a handler that lets paint events
// through; a close request made meanwhile is carried out afterwards.
class HandlerScope
{
public:
    explicit HandlerScope(TForm1& form) : m_form(form) { m_form.m_inHandler = true; }
    ~HandlerScope()
    {
        m_form.m_inHandler = false;
        if (std::exchange(m_form.m_closeDeferred, false))
            QMetaObject::invokeMethod(&m_form, &QWidget::close, Qt::QueuedConnection);
    }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

private:
    TForm1& m_form;
};

// The connect button serves both ways; its hint tells which.
void TForm1::SpeedButton6Click()
{
    if (hint(SpeedButton6) == kConnectHint)
        connectTarget();
    else
        disconnectTarget();
}

void TForm1::connectTarget()
{
    const DownloadFiles files = downloadFilesOf(m_sourceGrid.cell(2, 0));
    if (!fileExists(files.loaderFile)) {
        m_host.ShowMessage(QStringLiteral("File not found: ") + pathText(files.loaderFile));
        return;
    }
    if (!fileExists(files.imageFile)) {
        m_host.ShowMessage(QStringLiteral("File not found: ") + pathText(files.imageFile));
        return;
    }

    // Both files are read and checked before the person resets the board:
    // a loader that can never start or an image line that does not fit the
    // transmit buffer would leave the board half loaded.
    const FileContent loader = readWholeFile(files.loaderFile);
    if (loader.failure) {
        m_host.ShowMessage(QString::fromStdString(loader.failure->message()));
        return;
    }
    if (!endsWithLoaderStart(loader.bytes)) {
        m_host.ShowMessage(QStringLiteral("Cannot send %1: a second-stage loader must end with the "
                                          "two bytes B7h B7h that start it on the board.")
                               .arg(pathText(files.loaderFile)));
        return;
    }
    const FileContent image = readWholeFile(files.imageFile);
    if (image.failure) {
        m_host.ShowMessage(QString::fromStdString(image.failure->message()));
        return;
    }
    const std::string_view imageText(reinterpret_cast<const char*>(image.bytes.data()),
                                     image.bytes.size());
    const std::vector<std::string_view> lines = imageLines(imageText);
    if (const auto tooLong = firstLineLongerThan(lines, kTransmitCapacity)) {
        m_host.ShowMessage(QStringLiteral("Cannot send %1: line %2 is longer than %3 characters.")
                               .arg(pathText(files.imageFile))
                               .arg(*tooLong)
                               .arg(kTransmitCapacity));
        return;
    }

    m_host.ShowMessage(QStringLiteral("Reset Target to activate the bootstraploader!"));

    const QString portName = ComboBox1->currentText();
    if (!m_link.OpenTarget(portName.toStdString())) {
        m_host.ShowMessage(QStringLiteral("Can not open: ") + portName);
        return;
    }
    setHint(SpeedButton6, kDisconnectHint);
    StringGrid1->setEnabled(true);
    setPanelText(2, QStringLiteral("connected"));

    HandlerScope scope(*this);
    if (!sendZeroByte() || !receiveIdentification() || !sendFirstStageLoader())
        return;
    if (!sendLoaderBlocks(loader.bytes))
        return;
    receiveAcknowledge();
    if (!sendImageLines(lines)) {
        m_host.ShowMessage(QStringLiteral("Problem mit Anwendung"));
        return;
    }
    appendPanelText(2, QStringLiteral(", A"));
    enterRunningState();
}

bool TForm1::sendZeroByte()
{
    m_link.TxBuf.assign(std::string_view("\0", 1));
    const std::int32_t sent = m_link.SendBytes(1);
    m_host.Sleep(10);
    return sent == 1;
}

bool TForm1::receiveIdentification()
{
    setPanelText(2, QStringLiteral("CPU: "));
    if (m_link.ReceiveBytes(1) != 1)
        return false;
    appendPanelText(2, hexOf(m_link.RxBuf[1]));
    return true;
}

bool TForm1::sendFirstStageLoader()
{
    m_link.TxBuf = m_link.LoaderImage;
    if (m_link.SendBytes(32) != 32)
        return false;
    appendPanelText(2, QStringLiteral(". 1"));
    return true;
}

bool TForm1::sendLoaderBlocks(const std::vector<std::uint8_t>& loader)
{
    for (const std::span<const std::uint8_t> block : loaderBlocks(loader)) {
        m_link.TxBuf.assign(block);
        if (m_link.SendBytes(m_link.TxBuf.length()) != m_link.TxBuf.length())
            return false;
    }
    appendPanelText(2, QStringLiteral(", 2 "));
    return true;
}

void TForm1::receiveAcknowledge()
{
    m_host.Sleep(200);
    if (m_link.ReceiveBytes(1) == 1)
        appendPanelText(2, QStringLiteral("(") + hexOf(m_link.RxBuf[1]) + QStringLiteral(")"));
}

bool TForm1::sendImageLines(const std::vector<std::string_view>& lines)
{
    bool sentWhole = true;
    for (std::size_t i = 0; i < lines.size() && sentWhole; ++i) {
        m_link.TxBuf.assign(lines[i]);
        sentWhole = m_link.SendBytes(m_link.TxBuf.length()) == m_link.TxBuf.length();
        if (sentWhole)
            m_host.Sleep(1);
        showDownloadProgress(i + 1, lines.size());
    }
    m_downloadProgress->hide();
    return sentWhole;
}

void TForm1::showDownloadProgress(std::size_t done, std::size_t total)
{
    // A large image takes many seconds: keep the window painting, at most
    // once per percent, without letting any input through.
    const int percent = static_cast<int>(done * 100 / std::max<std::size_t>(total, 1));
    if (percent == m_downloadProgress->value() && m_downloadProgress->isVisible())
        return;
    m_downloadProgress->setValue(percent);
    m_downloadProgress->show();
    m_host.RepaintPending();
}

void TForm1::enterRunningState()
{
    Timer1->setEnabled(true);
    SpeedButton2->setEnabled(true);
    SpeedButton3->setEnabled(true);
    m_state.WaitingForRegs = false;
    m_state.WaitingForMemory = false;
    {
        SourceGridModel::Batch batch(*m_sourceGridModel);
        for (int row = 1; row < m_sourceGrid.RowCount(); ++row)
            m_sourceGrid.setCell(0, row, {});
    }
    m_state.freeAllBreakpoints();
    m_state.Stepping = false;
    m_state.StepStopAddr = 0;
    m_state.StepBreakRow = 0;
}

void TForm1::disconnectTarget()
{
    Timer1->setEnabled(false);
    m_link.CloseTarget();
    setHint(SpeedButton6, kConnectHint);
    StringGrid1->setEnabled(false);
    setPanelText(2, QStringLiteral("not connected"));
    for (QToolButton* button : {SpeedButton2, SpeedButton3, SpeedButton4, SpeedButton5})
        button->setEnabled(false);
}

void TForm1::appendPanelText(int panel, const QString& text)
{
    setPanelText(panel, panelText(panel) + text);
}

// Exit: close the link if it is open and end the program; nothing is sent
// and nothing is asked.
void TForm1::SpeedButton7Click()
{
    if (m_link.TargetOpen)
        m_link.CloseTarget();
    m_host.Terminate();
}
