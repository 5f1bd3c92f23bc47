// Connect, disconnect and exit: the bootstrap download that brings a reset
// board up to its monitor, and the way back.
#include "main_window.h"

#include "bootstrap_download.h"
#include "handler_scope.h"
#include "hex_text.h"
#include "source_grid_model.h"
#include "target_link.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QTableView>
#include <QToolButton>

namespace {

const QString kDownloadStopped = QStringLiteral(
    "Download stopped. The board is not connected; reset it before connecting again.");
constexpr StatusPanel kPanel = kConnectionPanel;

QString hexOf(std::uint8_t byte)
{
    return QString::fromStdString(ByteToHex(byte));
}

QString pathText(const std::string& path)
{
    return QString::fromStdString(path);
}

void appendPanelText(TForm1& form, const QString& text)
{
    form.setPanelText(kPanel, form.panelText(kPanel) + text);
}

bool sendZeroByte(TForm1& form)
{
    form.link().TxBuf.assign(std::string_view("\0", 1));
    const std::int32_t sent = form.link().SendBytes(1);
    form.host().Sleep(10);
    return sent == 1;
}

bool receiveIdentification(TForm1& form)
{
    form.setPanelText(kPanel, QStringLiteral("CPU: "));
    if (form.link().ReceiveBytes(1) != 1)
        return false;
    appendPanelText(form, hexOf(form.link().RxBuf[1]));
    return true;
}

bool sendFirstStageLoader(TForm1& form)
{
    form.link().TxBuf = form.link().LoaderImage;
    if (form.link().SendBytes(32) != 32)
        return false;
    appendPanelText(form, QStringLiteral(". 1"));
    return true;
}

bool sendLoaderBlocks(TForm1& form, const std::vector<std::uint8_t>& loader)
{
    for (const std::span<const std::uint8_t> block : loaderBlocks(loader)) {
        form.link().TxBuf.assign(block);
        if (form.link().SendBytes(form.link().TxBuf.length()) != form.link().TxBuf.length())
            return false;
    }
    appendPanelText(form, QStringLiteral(", 2 "));
    return true;
}

void receiveAcknowledge(TForm1& form)
{
    form.host().Sleep(200);
    if (form.link().ReceiveBytes(1) == 1)
        appendPanelText(form,
                        QStringLiteral("(") + hexOf(form.link().RxBuf[1]) + QStringLiteral(")"));
}

// Keeps the window painting while the image goes out, the bar moving at
// most once per percent. True when the person pressed Esc to stop.
bool showDownloadProgress(TForm1& form, std::size_t done, std::size_t total)
{
    const int percent = static_cast<int>(done * 100 / std::max<std::size_t>(total, 1));
    if (percent != form.downloadProgress()->value() || !form.downloadProgress()->isVisible()) {
        form.downloadProgress()->setValue(percent);
        form.downloadProgress()->show();
    }
    return form.host().RepaintPending();
}

// How a download ended: done, failed before the image (the panel tells
// where), failed in the image, or stopped with Esc.
enum class DownloadEnd { Done, Failed, ImageFailed, Stopped };

DownloadEnd sendImageLines(TForm1& form, const std::vector<std::string_view>& lines)
{
    DownloadEnd result = DownloadEnd::Done;
    for (std::size_t i = 0; i < lines.size() && result == DownloadEnd::Done; ++i) {
        form.link().TxBuf.assign(lines[i]);
        if (form.link().SendBytes(form.link().TxBuf.length()) != form.link().TxBuf.length())
            result = DownloadEnd::ImageFailed;
        else
            form.host().Sleep(1);
        if (showDownloadProgress(form, i + 1, lines.size()) && result == DownloadEnd::Done)
            result = DownloadEnd::Stopped;
    }
    form.downloadProgress()->hide();
    return result;
}

// The state after a completed download: the poller runs, run and step are
// on, and nothing of an earlier session is left in what is awaited, the
// marks, the breakpoint table or the picture: the program starts afresh at
// its start address.
void enterConnectedState(TForm1& form)
{
    WindowState& state = form.state();
    form.Timer1->setEnabled(true);
    state.forgetAwaited();
    {
        SourceGridModel::Batch batch(form.sourceGridModel());
        for (int row = 1; row < form.sourceGrid().RowCount(); ++row)
            form.sourceGrid().setCell(SourceGrid::kMarkColumn, row, {});
    }
    state.freeAllBreakpoints();
    state.Stepping = false;
    state.StepStopAddr = 0;
    state.StepBreakRow = 0;
    form.clearProgramPicture();
    form.Edit2->setText(QString::fromStdString(state.MainStartAddr));
    form.ShowLineClick();
    // The program has not stopped anywhere yet.
    form.clearCurrentLine();
    form.setSessionState(SessionState::Loaded);
}

struct CheckedFiles
{
    std::vector<std::uint8_t> loader;
    FileContent image;
    std::vector<std::string_view> lines;
};

// Reads and checks both files before the person resets the board: a loader
// that can never start or an image line that does not fit the transmit
// buffer would leave the board half loaded.
std::optional<CheckedFiles> readDownloadFiles(TForm1& form)
{
    Host& host = form.host();
    const DownloadFiles files = downloadFilesOf(form.sourceGrid().modulePath());
    if (!fileExists(files.loaderFile)) {
        host.ShowMessage(QStringLiteral("File not found: ") + pathText(files.loaderFile));
        return std::nullopt;
    }
    if (!fileExists(files.imageFile)) {
        host.ShowMessage(QStringLiteral("File not found: ") + pathText(files.imageFile));
        return std::nullopt;
    }
    FileContent loader = readWholeFile(files.loaderFile);
    if (loader.failure) {
        host.ShowMessage(QString::fromStdString(loader.failure->message()));
        return std::nullopt;
    }
    if (!endsWithLoaderStart(loader.bytes)) {
        host.ShowMessage(QStringLiteral("Cannot send %1: a second-stage loader must end with the "
                                        "two bytes B7h B7h that start it on the board.")
                             .arg(pathText(files.loaderFile)));
        return std::nullopt;
    }
    CheckedFiles checked{std::move(loader.bytes), readWholeFile(files.imageFile), {}};
    if (checked.image.failure) {
        host.ShowMessage(QString::fromStdString(checked.image.failure->message()));
        return std::nullopt;
    }
    const std::string_view imageText(reinterpret_cast<const char*>(checked.image.bytes.data()),
                                     checked.image.bytes.size());
    checked.lines = imageLines(imageText);
    if (const auto tooLong = firstLineLongerThan(checked.lines, kTransmitCapacity)) {
        host.ShowMessage(QStringLiteral("Cannot send %1: line %2 is longer than %3 characters.")
                             .arg(pathText(files.imageFile))
                             .arg(*tooLong)
                             .arg(kTransmitCapacity));
        return std::nullopt;
    }
    return checked;
}

// The bootstrap download: the zero byte, the identification byte back, the
// first-stage loader, stage 2, its acknowledge and the image lines. No
// other handler runs meanwhile.
DownloadEnd download(TForm1& form, const CheckedFiles& files)
{
    DownloadScope scope(form);
    if (!sendZeroByte(form) || !receiveIdentification(form) || !sendFirstStageLoader(form))
        return DownloadEnd::Failed;
    if (!sendLoaderBlocks(form, files.loader))
        return DownloadEnd::Failed;
    receiveAcknowledge(form);
    return sendImageLines(form, files.lines);
}

// Reads the files, opens the port and downloads. The link stays open on a
// failure part way, as the person may look at the panel and disconnect; a
// download stopped with Esc closes it, as the board is left half loaded.
void connectTarget(TForm1& form)
{
    const std::optional<CheckedFiles> files = readDownloadFiles(form);
    if (!files)
        return;

    form.host().ShowMessage(QStringLiteral("Reset Target to activate the bootstraploader!"));
    // The program was told to end while the prompt was up.
    if (form.host().Ending())
        return;

    const QString portName = form.ComboBox1->currentText();
    if (!form.link().OpenTarget(portName.toStdString())) {
        form.host().ShowMessage(QStringLiteral("Can not open: ") + portName);
        return;
    }
    form.setSessionState(SessionState::Connecting);
    form.setPanelText(kPanel, QStringLiteral("connected"));

    switch (download(form, *files)) {
    case DownloadEnd::Done:
        appendPanelText(form, QStringLiteral(", A"));
        enterConnectedState(form);
        break;
    case DownloadEnd::Failed:
        break;
    case DownloadEnd::ImageFailed:
        // Ending the program closes the link under the download.
        if (!form.host().Ending())
            form.host().ShowMessage(QStringLiteral("Problem mit Anwendung"));
        break;
    case DownloadEnd::Stopped:
        form.showNotConnected();
        form.host().ShowMessage(kDownloadStopped);
        break;
    }
}

} // namespace

// The connect button serves both ways, as the session stands.
void TForm1::SpeedButton6Click()
{
    if (state().State == SessionState::NotConnected)
        connectTarget(*this);
    else
        showNotConnected();
}

// Exit: close the link if it is open and end the program; nothing is sent
// and nothing is asked.
void TForm1::SpeedButton7Click()
{
    if (m_link.TargetOpen)
        m_link.CloseTarget();
    m_host.Terminate();
}
