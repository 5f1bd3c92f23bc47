// Connect and disconnect: the bootstrap download that brings a reset board
// up to its monitor, and the way back.
#include "connect_controller.h"

#include "debugger_window.h"
#include "session_presenter.h"

#include "bootstrap_download.h"
#include "program_image.h"
#include "handler_scope.h"
#include "hex_text.h"
#include "port_check.h"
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

void appendPanelText(DebuggerWindow& form, const QString& text)
{
    form.setPanelText(kPanel, form.panelText(kPanel) + text);
}

// Where a download stopped, and for a block or a line its number (from 1)
// and how much of it went out.
enum class DownloadStep { ZeroByte, Identification, Loader, Stage2Block, ImageLine };
struct DownloadFailure
{
    DownloadStep step = DownloadStep::ZeroByte;
    std::size_t number = 0;
    std::int32_t sent = 0;
    std::size_t size = 0;
};
using StepResult = std::optional<DownloadFailure>;

StepResult sendZeroByte(DebuggerWindow& form)
{
    form.link().TxBuf.assign(std::string_view("\0", 1));
    const std::int32_t sent = form.link().SendBytes(1);
    form.host().Sleep(10);
    if (sent != 1)
        return DownloadFailure{DownloadStep::ZeroByte, 0, sent, 1};
    return std::nullopt;
}

StepResult receiveIdentification(DebuggerWindow& form)
{
    form.setPanelText(kPanel, QStringLiteral("CPU: "));
    if (form.link().ReceiveBytes(1) != 1)
        return DownloadFailure{DownloadStep::Identification, 0, 0, 1};
    appendPanelText(form, hexOf(form.link().RxBuf[1]));
    return std::nullopt;
}

StepResult sendFirstStageLoader(DebuggerWindow& form)
{
    form.link().TxBuf = form.link().LoaderImage;
    const std::int32_t sent = form.link().SendBytes(32);
    if (sent != 32)
        return DownloadFailure{DownloadStep::Loader, 0, sent, 32};
    appendPanelText(form, QStringLiteral(". 1"));
    return std::nullopt;
}

StepResult sendLoaderBlocks(DebuggerWindow& form, const std::vector<std::uint8_t>& loader)
{
    std::size_t number = 0;
    for (const std::span<const std::uint8_t> block : loaderBlocks(loader)) {
        ++number;
        form.link().TxBuf.assign(block);
        const std::int32_t sent = form.link().SendBytes(form.link().TxBuf.length());
        if (sent != form.link().TxBuf.length())
            return DownloadFailure{DownloadStep::Stage2Block, number, sent, block.size()};
    }
    appendPanelText(form, QStringLiteral(", 2 "));
    return std::nullopt;
}

void receiveAcknowledge(DebuggerWindow& form)
{
    form.host().Sleep(200);
    if (form.link().ReceiveBytes(1) == 1)
        appendPanelText(form,
                        QStringLiteral("(") + hexOf(form.link().RxBuf[1]) + QStringLiteral(")"));
}

// The progress of a download is shown, and Esc looked for, 10 times a
// second: a bar moving in steps of a tenth of a second reads as smooth, and
// each showing costs the window a repaint (at 30 a second they made the
// window's share of a download's CPU more than a point).
constexpr std::int64_t kProgressIntervalMs = 100;

// Keeps the window painting while the image goes out: the bar, and a look
// for Esc, when kProgressIntervalMs have passed since the last time and
// always for the last line. True when the person pressed Esc to stop.
bool showDownloadProgress(DebuggerWindow& form, std::size_t done, std::size_t total,
                          std::optional<std::int64_t>& lastShownMs)
{
    const std::int64_t now = form.host().NowMs();
    if (lastShownMs && done < total && now - *lastShownMs < kProgressIntervalMs)
        return false;
    lastShownMs = now;
    const int percent = static_cast<int>(done * 100 / std::max<std::size_t>(total, 1));
    if (percent != form.downloadProgress->value() || !form.downloadProgress->isVisible()) {
        form.downloadProgress->setValue(percent);
        form.downloadProgress->show();
    }
    return form.host().RepaintPending();
}

// How a download ended: done, failed at a step, or stopped with Esc.
struct DownloadEnd
{
    enum class Kind { Done, Failed, Stopped } kind = Kind::Done;
    DownloadFailure failure;
};

DownloadEnd failedAt(const DownloadFailure& failure)
{
    return {DownloadEnd::Kind::Failed, failure};
}

DownloadEnd sendImageLines(DebuggerWindow& form, const std::vector<std::string_view>& lines)
{
    DownloadEnd result;
    std::optional<std::int64_t> lastShownMs;
    for (std::size_t i = 0; i < lines.size() && result.kind == DownloadEnd::Kind::Done; ++i) {
        form.link().TxBuf.assign(lines[i]);
        const std::int32_t sent = form.link().SendBytes(form.link().TxBuf.length());
        if (sent != form.link().TxBuf.length())
            result = failedAt({DownloadStep::ImageLine, i + 1, sent, lines[i].size()});
        else
            form.host().Sleep(1);
        if (showDownloadProgress(form, i + 1, lines.size(), lastShownMs) &&
            result.kind == DownloadEnd::Kind::Done)
            result.kind = DownloadEnd::Kind::Stopped;
    }
    form.downloadProgress->hide();
    return result;
}

// The state after a completed download: the poller runs, run and step are
// on, and nothing of an earlier session is left in what is awaited, the
// marks, the breakpoint table or the picture: the program starts afresh at
// its start address.
void enterConnectedState(DebuggerWindow& form)
{
    form.pollTimer->setEnabled(true);
    {
        SourceGridModel::Batch batch(form.sourceGridModel());
        form.session().connected();
    }
    form.presenter().showIpLine();
    // The program has not stopped anywhere yet.
    form.presenter().clearCurrentLine();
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
std::optional<CheckedFiles> readDownloadFiles(DebuggerWindow& form)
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
    // The image is read whole before anything goes out: a bad checksum, a
    // malformed record or a missing end would leave the board taking part of
    // it and the window calling the program loaded.
    if (const ProgramImageReading reading = readProgramImage(imageText); !reading.error.empty()) {
        host.ShowMessage(QStringLiteral("Cannot send %1: %2.")
                             .arg(pathText(files.imageFile), QString::fromStdString(reading.error)));
        return std::nullopt;
    }
    return checked;
}

// The bootstrap download: the zero byte, the identification byte back, the
// first-stage loader, stage 2, its acknowledge and the image lines. No
// other handler runs meanwhile.
DownloadEnd download(DebuggerWindow& form, const CheckedFiles& files)
{
    DownloadScope scope(form);
    for (const auto& step : {sendZeroByte, receiveIdentification, sendFirstStageLoader})
        if (const StepResult failure = step(form))
            return failedAt(*failure);
    if (const StepResult failure = sendLoaderBlocks(form, files.loader))
        return failedAt(*failure);
    receiveAcknowledge(form);
    return sendImageLines(form, files.lines);
}

// The port as the person named it, with the device it means when that says
// more: "COM1 (/dev/ttyUSB0)".
QString portText(const QString& portName, const std::string& device)
{
    if (device.empty() || device == portName.toStdString())
        return portName;
    return portName + QStringLiteral(" (") + pathText(device) + QStringLiteral(")");
}

QString checkPortHint(const QString& portName)
{
    return QStringLiteral("tarvik-debugger --check-port ") + portName;
}

// What a stopped connect tells: what failed where, and what to check. A
// failed image line keeps the one line the program always showed for it.
QString downloadFailureText(const DownloadFailure& failure, const QString& port,
                            const QString& portName, const DownloadFiles& files, bool lineGone)
{
    const QString number = QString::number(failure.number);
    const QString sent = QString::number(std::max(failure.sent, 0));
    const QString size = QString::number(failure.size);
    QString what;
    switch (failure.step) {
    case DownloadStep::ZeroByte:
        what = QStringLiteral("The connect stopped: the bootstrap zero byte did not go out on "
                              "%1.")
                   .arg(port);
        break;
    case DownloadStep::Identification:
        what = QStringLiteral("The connect stopped: the board did not answer the bootstrap zero "
                              "byte on %1 with its identification byte.")
                   .arg(port);
        break;
    case DownloadStep::Loader:
        what = QStringLiteral("The connect stopped: the first-stage loader did not go out whole "
                              "on %1 (%2 of %3 bytes).")
                   .arg(port, sent, size);
        break;
    case DownloadStep::Stage2Block:
        what = QStringLiteral("The connect stopped: block %1 of %2 did not go out whole on %3 "
                              "(%4 of %5 bytes).")
                   .arg(number, pathText(files.loaderFile), port, sent, size);
        break;
    case DownloadStep::ImageLine:
        what = QStringLiteral("Problem mit Anwendung\n"
                              "The connect stopped: line %1 of %2 did not go out whole on %3 "
                              "(%4 of %5 characters).")
                   .arg(number, pathText(files.imageFile), port, sent, size);
        if (!lineGone)
            what += QStringLiteral(" The board stopped reading.");
        break;
    }
    if (lineGone)
        what += QStringLiteral(" The line went away: the adapter was unplugged, or the board's "
                               "side closed.");
    return what +
           QStringLiteral("\n\nCheck that the board is in bootstrap mode and was reset while the "
                          "prompt was up, that the cable joins the PC to the board, and that "
                          "%1 is the port the board is on (%2 tells what stands in its way). "
                          "The status bar shows how far the connect got; the port is closed, "
                          "and connect starts afresh.")
               .arg(portName, checkPortHint(portName));
}

// "Can not open: " and the port, then the device it means and why it did
// not open, and the port check to run.
QString openFailureText(const TargetLink& link, const QString& portName)
{
    const QString first = QStringLiteral("Can not open: ") + portName;
    const TargetLink::OpenFailure& failure = link.lastOpenFailure();
    if (failure.device.empty())
        return first + QLatin1Char('\n') + pathText(noPortText(portName.toStdString()));
    const QString device = failure.device == portName.toStdString()
                               ? QString()
                               : portName + QStringLiteral(" means ") + pathText(failure.device) +
                                     QStringLiteral(". ");
    return first + QLatin1Char('\n') + device +
           pathText(openFailureReason(failure.device, failure.result, failure.timeoutsRefused,
                                      failure.systemError, PortCheckRoots{})) +
           QStringLiteral("\n\nTo check the port: ") + checkPortHint(portName);
}

// A connect that stopped is undone: the port is closed (its exclusive
// claim with it) and the window is not connected, so that the next click
// connects again; panel 2 keeps the progress, which tells how far it got.
void undoConnect(DebuggerWindow& form)
{
    const QString progress = form.panelText(kPanel);
    form.showNotConnected();
    form.setPanelText(kPanel, progress);
}

// Reads the files, opens the port and downloads. A download that stops,
// at a step that failed or with Esc, closes the port again and tells why.
void connectTarget(DebuggerWindow& form)
{
    const std::optional<CheckedFiles> files = readDownloadFiles(form);
    if (!files)
        return;

    form.host().ShowMessage(QStringLiteral("Reset Target to activate the bootstraploader!"));
    // The program was told to end while the prompt was up.
    if (form.host().Ending())
        return;

    const QString portName = form.portBox->currentText();
    if (!form.link().OpenTarget(portName.toStdString())) {
        form.host().ShowMessage(openFailureText(form.link(), portName));
        return;
    }
    const QString port =
        portText(portName, form.link().deviceOf(portName.toStdString()).value_or(""));
    form.session().connecting();
    form.setPanelText(kPanel, QStringLiteral("connected"));

    const DownloadEnd end = download(form, *files);
    switch (end.kind) {
    case DownloadEnd::Kind::Done:
        appendPanelText(form, QStringLiteral(", A"));
        form.logEvent(
            QStringLiteral("Download done: the loaders and the %1 lines of %2 on %3")
                .arg(files->lines.size())
                .arg(pathText(downloadFilesOf(form.sourceGrid().modulePath()).imageFile), port));
        enterConnectedState(form);
        break;
    case DownloadEnd::Kind::Failed: {
        const bool lineGone = form.link().lineGone();
        undoConnect(form);
        // Ending the program closes the link under the download.
        if (!form.host().Ending())
            form.host().ShowMessage(
                downloadFailureText(end.failure, port, portName,
                                    downloadFilesOf(form.sourceGrid().modulePath()), lineGone));
        break;
    }
    case DownloadEnd::Kind::Stopped:
        form.showNotConnected();
        form.host().ShowMessage(kDownloadStopped);
        break;
    }
}

} // namespace

ConnectController::ConnectController(DebuggerWindow& window) : m_window(window) {}

// The connect button serves both ways, as the session stands.
void ConnectController::toggle()
{
    if (m_window.session().state() == SessionState::NotConnected) {
        connectTarget(m_window);
        return;
    }
    // The breakpoints planted come out of the program before the line closes.
    DebuggerWindow& window = m_window;
    if (window.takeOutBreakpointsBeforeClosing(QStringLiteral("Disconnect"),
                                               [&window] { window.showNotConnected(); }))
        window.showNotConnected();
}
