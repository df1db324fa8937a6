/*
 * Runs the loading of the chosen sources from a timer instead of from the show itself: FormShow
 * starts TimerAddFile, whose handler runs ProcessFiles to its end and then closes the form. For a
 * source that needs a preview, GetAudioInfo leaves the engine run in load_, and ConverToWav
 * carries on with it or opens a new one. Results go to the global CutState, which a later file
 * overwrites, and to LoadSucceeded. Events are dispatched during a conversion, so the handlers
 * share load_, PreviewConvertHandle and AbortFlag with the loop they interrupt, and processing_
 * keeps the dialog from closing under it.
 */
#include "loading/LoadFiles.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QPalette>
#include <algorithm>
#include <cstring>
#include <string_view>

#include "common/Folders.h"
#include "common/Global.h"
#include "common/PageControls.h"
#include "common/PageStyle.h"
#include "editor/Step1.h"
#include "engines/GlobalAVC.h"
#include "engines/GlobalPlayer.h"
#include "host/Plugin.h"
#include "loading/QORMMWAVEEDITXLib_TLB.h"
#include "loading/SourceLoad.h"
#include "varnek/platform/Desktop.h"
#include "varnek/platform/Dialogs.h"
#include "varnek/platform/FloatingPoint.h"
#include "varnek/platform/Image.h"
#include "varnek/platform/Label.h"
#include "varnek/platform/Message.h"
#include "varnek/platform/Paths.h"
#include "varnek/platform/Timer.h"
#include "varnek/skin/SkinButton.h"

namespace vp = varnek::platform;
namespace vs = varnek::skin;

namespace {

constexpr int kAddFileDelayMs = 100;
constexpr int kProgressIntervalMs = 1000;
constexpr int kCornerSize = 12;
constexpr uintptr_t kMoveCommand = 0xF012;  // "move" with the caption hit-test
const QColor kButtonFace(0xF0, 0xF0, 0xF0);

// The preview's format: 2 channels, 16-bit, 44100 Hz.
constexpr int32_t kPreviewChannels = 2;
constexpr int32_t kPreviewSampleRate = 44100;
constexpr int32_t kPreviewBitRate = 16000;

vp::Label* MakeDialogLabel(QWidget* parent, const QString& name, QRect r, const QString& caption,
                           int px) {
    vp::Label* l = MakeLabel(parent, name, r, caption, kPageBlue);
    l->setFont(PageFont(px));
    return l;
}

}  // namespace

TfrmLoadFiles::TfrmLoadFiles() : vp::Form(nullptr) {
    setObjectName(QStringLiteral("frmLoadFiles"));
    resize(423, 176);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kButtonFace);
    pal.setColor(QPalette::WindowText, kPageWhite);
    setPalette(pal);
    setAutoFillBackground(true);
    setFont(PageFont(11));

    // Made before the other children, so they stack above it. At -2 with 427 x 180 pixels it
    // overlaps the 423 x 176 form by 2 pixels on each side, so no edge of the form shows.
    Image2 = MakeImage(this, QStringLiteral("Image2"), {-2, -2, 427, 180},
                       LayoutPicture(427, 180, kPageWhite));
    Image2->setAutoSize(true);
    Image2->onMouseDown = [this](Qt::MouseButton b, int x, int y) { Image2MouseDown(b, x, y); };
    lbAnalyze = MakeDialogLabel(this, QStringLiteral("lbAnalyze"), {16, 19, 102, 16},
                                QStringLiteral("正在分析文件..."), 13);
    lblCurrent_Tip = MakeDialogLabel(this, QStringLiteral("lblCurrent_Tip"), {40, 56, 60, 13},
                                     QStringLiteral("当前文件："), 11);
    lblCurrent_Tip->hide();
    lblfileInfo = MakeDialogLabel(this, QStringLiteral("lblfileInfo"), {99, 56, 311, 30}, {}, 11);
    lblfileInfo->setAutoSize(false);
    lblfileInfo->setWordWrap(true);
    // Set again now that auto-size is off, so the 311 x 30 box holds whatever size the empty
    // caption gave the label.
    lblfileInfo->setGeometry(99, 56, 311, 30);
    lblfileInfo->hide();
    lbCurrentProgress = MakeDialogLabel(this, QStringLiteral("lbCurrentProgress"), {16, 77, 45, 16},
                                        QStringLiteral("进度："), 13);
    pbTotal = new vs::SkinGauge(this, QStringLiteral("pbTotal"), QStringLiteral("GAUGE"));
    pbTotal->setGeometry(77, 80, 292, 10);
    pbTotal->setRange(0, 100);
    pbTotal->setTextVisible(false);
    lblSinglePbHint = MakeDialogLabel(this, QStringLiteral("lblSinglePbHint"), {377, 77, 19, 16},
                                      QStringLiteral("0%"), 13);
    btnCancel = MakeButton(this, QStringLiteral("btnCancel"), QStringLiteral("BUTTON_HUGE"),
                           {307, 118, 95, 34}, [this] { btnCancelClick(); });
    btnCancel->setText(QStringLiteral("取消"));
    btnCancel->setFont(PageFont(11));
    SetTextColor(btnCancel, palette().color(QPalette::Active, QPalette::ButtonText));

    TimerAddFile = new vp::Timer(this, kAddFileDelayMs, [this] { TimerAddFileTimer(); });
    TimerAddFile->setObjectName(QStringLiteral("TimerAddFile"));
    anlyse_time = new vp::Timer(this, kProgressIntervalMs, [this] { anlyse_timeTimer(); });
    anlyse_time->setObjectName(QStringLiteral("anlyse_time"));

    onShow = [this] { FormShow(); };
    onClose = [this] { FormClose(); };
    FormCreate();
}

TfrmLoadFiles::~TfrmLoadFiles() = default;  // no load outlives ProcessFiles

void TfrmLoadFiles::FormCreate() { FirstShow = true; }

// Resets what an earlier show left behind. The timer is started last and does the work, so the
// show can finish before the files block the handler.
void TfrmLoadFiles::FormShow() {
    LoadSucceeded = 0;
    RoundCorners(this, kCornerSize);
    Image2->loadFromFile(CutState.CommonImageDir + QStringLiteral("LoadFile.png"));
    if (frmStep1 != nullptr) CenterOverEditor(frmStep1, this);
    // The language texts are read once per dialog object and replace the captions set by the
    // constructor.
    if (FirstShow) {
        FirstShow = false;
        LoadTexts();
    }
    pbTotal->setProgress(0);
    lblSinglePbHint->setCaption(QStringLiteral("0%"));
    lblfileInfo->setCaption({});
    TimerAddFile->setEnabled(true);
}

void TfrmLoadFiles::LoadTexts() {
    // The section has no final "s", unlike the object name "frmLoadFiles"; btnCancelClick reads
    // its question from the same section.
    const QString section = QStringLiteral("frmLoadFile");
    lbAnalyze->setCaption(LangText(section, QStringLiteral("Title")));
    lblCurrent_Tip->setCaption(LangText(section, QStringLiteral("lblCurrent_Tip")));
    lbCurrentProgress->setCaption(LangText(section, QStringLiteral("lbCurrentProgress")));
    btnCancel->setText(LangText(section, QStringLiteral("btnCancel")));
}

void TfrmLoadFiles::FormClose() { FileList.clear(); }

void TfrmLoadFiles::closeEvent(QCloseEvent* e) {
    if (processing_) {
        e->ignore();  // TimerAddFileTimer closes the dialog once the files are done
        return;
    }
    vp::Form::closeEvent(e);
}

void TfrmLoadFiles::TimerAddFileTimer() {
    // Stopped before the work starts: ProcessFiles dispatches events, and a second tick would
    // enter it again while load_ is in use.
    TimerAddFile->setEnabled(false);
    processing_ = true;
    ProcessFiles();
    // Cleared before closeForm, because closeEvent refuses a close while it is set.
    processing_ = false;
    closeForm();
}

void TfrmLoadFiles::ProcessFiles() {
    // A copy: the list may be cleared by a close while events are dispatched.
    const QStringList files = FileList;
    for (const QString& path : files) {
        const QFileInfo info(path);
        lblfileInfo->setCaption(info.fileName().trimmed());
        // The suffix comes without its dot and in the name's own case: "Song.Mp3" gives "Mp3".
        CutState.OutputExt = info.suffix();
        if (CutState.AbortFlag) break;
        // Starts from fresh attributes, so a file that cannot be analysed does not inherit those
        // of the file before it.
        CutState.SourceInfo = TSourceAudioInfo{};
        GetAudioInfo(path, CutState.SourceInfo);
        bool ready = false;
        if (CutState.SourceInfo.IsStereoWav != kFlagFalse) {
            load_.reset();  // no conversion: the source is its own preview
            CutState.PreviewWavPath = path;
            ready = true;
        } else {
            CutState.PreviewWavPath = TCutState::TempPreviewName(CutState.SourceInfo.DurationMs);
            ReleasePreview();
            DiscardPreviewFile(CutState.PreviewWavPath);
            ready = ConverToWav(path, CutState.PreviewWavPath);
        }
        // Tested again because Cancel can be answered during the conversion; a preview finished
        // after that does not count as loaded.
        if (CutState.AbortFlag) break;
        // One ready file is enough: a later failure does not set this back to 0.
        if (ready) LoadSucceeded = 1;
    }
    // ConverToWav can return before it takes over the run, for example when the old target cannot
    // be deleted; the analysis is then still open and is closed here.
    load_.reset();
}

void TfrmLoadFiles::ReleasePreview() {
    // The file's pages are freed by its last close: once the player and the
    // view have let go of it, the deletion frees them before the conversion
    // writes the new preview, not after it.
    if (CutState.PlayerHandle != 0) {
        VideoPlayer_CloseFile(CutState.PlayerHandle);
        // Zeroed with the close, so that a later call does not close the same handle twice.
        CutState.PlayerHandle = 0;
    }
    if (frmStep1 == nullptr || frmStep1->MMWaveEditX == nullptr) return;
    try {
        frmStep1->MMWaveEditX->OpenWaveFile(QString());  // no file: the view closes its own
    } catch (const QORMMWAVEEDITXLib_TLB::EOleException&) {
        // A view that cannot let go keeps its file open; the deletion still takes its name.
    }
}

bool TfrmLoadFiles::WavReadersReadCodec(const char* codec) {
    // The WAVE encodings libsndfile decodes, by the engine's (FFmpeg's) codec names.
    static constexpr std::string_view kReadable[] = {
        "pcm_u8",   "pcm_s16le", "pcm_s24le",     "pcm_s32le", "pcm_f32le", "pcm_f64le",
        "pcm_alaw", "pcm_mulaw", "adpcm_ima_wav", "adpcm_ms",  "gsm_ms",
    };
    // The comparison is exact and case-sensitive, and `codec` must be a terminated string. A name
    // not listed only leads to a conversion: "pcm_s16le" is found, "aac" is not.
    const std::string_view name(codec);
    return std::find(std::begin(kReadable), std::end(kReadable), name) != std::end(kReadable);
}

void TfrmLoadFiles::GetAudioInfo(const QString& path, TSourceAudioInfo& info) {
    load_.reset();
    if (!vp::fileExists(path)) return;
    load_ = std::make_unique<SourceLoad>(path);
    // A refused source stays in load_ with inputAccepted() false, which makes ConverToWav replace
    // it and try once more.
    if (!load_->open(vp::toEnginePath(path))) return;
    TAVFileAttr file{};
    TAVAudioAttr audio{};
    if (!load_->getInputFileAttr(&file, &audio)) {
        load_.reset();
        return;
    }
    // Ends the name inside its array even if the engine filled it completely; strlen and
    // WavReadersReadCodec below depend on this.
    audio.Codec[sizeof(audio.Codec) - 1] = '\0';

    // Microseconds to whole milliseconds, with the fraction dropped: 2500999 gives 2500.
    info.DurationMs = vp::truncToInt64(static_cast<double>(file.DurationUs) / 1000.0);
    CutState.SourceDurationMs = info.DurationMs;
    const int trackWidth = frmStep1 != nullptr ? frmStep1->imgBack->width() : 0;
    // Seconds of source per pixel of the editor's track: 60000 ms over 500 pixels is 60000 /
    // 500000 = 0.12.
    CutState.TrackScale =
        static_cast<double>(info.DurationMs) / (static_cast<double>(trackWidth) * 1000.0);

    const size_t n = std::min(std::strlen(audio.Codec), std::size(info.CodecName) - 1);
    // Widened through unsigned char, so that a byte above 0x7F is not sign-extended: 0xE9 becomes
    // 0x00E9, not 0xFFE9.
    for (size_t i = 0; i < n; ++i)
        info.CodecName[i] = static_cast<char16_t>(static_cast<unsigned char>(audio.Codec[i]));
    info.CodecName[n] = u'\0';
    info.Channels = audio.Channels;
    info.SampleRate = audio.SampleRate;
    info.BitRate = audio.BitRate;
    // A two-channel ".wav" serves as its own preview when the waveform view and
    // the player can read what it holds; any other codec inside is converted.
    const bool wavName =
        QStringLiteral(".") + QFileInfo(path).suffix().toUpper() == QStringLiteral(".WAV");
    // All three tests must hold: a mono ".wav" is converted even when its codec is readable.
    info.IsStereoWav = ToFlag32(wavName && audio.Channels == 2 && WavReadersReadCodec(audio.Codec));
}

// Runs off the UI thread, so it must not touch widgets; it uses only the run it is given, and 0
// means failure.
int TfrmLoadFiles::PreviewWorker(EngineRun& run) { return run.convert(); }

bool TfrmLoadFiles::ConverToWav(const QString& source, const QString& target) {
    if (!vp::fileExists(source) || target.isEmpty()) return false;
    if (!vp::deleteFileNoFollow(target)) return false;
    // The source's analysis left it open on its handle; otherwise it is opened here.
    if (load_ == nullptr || load_->source() != source || !load_->inputAccepted()) {
        load_ = std::make_unique<SourceLoad>(source);
        load_->open(vp::toEnginePath(source));
    }
    // Published before the run starts: a nonzero handle is how the progress timer and Cancel know
    // that there is a conversion to ask or to stop.
    CutState.PreviewConvertHandle = load_->handle();
    if (!load_->inputAccepted()) {
        load_.reset();
        CutState.PreviewConvertHandle = 0;
        return false;
    }
    // Each setting is checked as it is made: a refused one fails the conversion without
    // running it, so the engine's reason for the refusal is the one it reports.
    const bool configured =
        load_->setOutputFormat(AV_FORMAT_WAV) &&
        load_->setAudio("pcm_s16le", kPreviewChannels, kPreviewSampleRate, kPreviewBitRate) &&
        load_->setOutput(vp::toEnginePath(target));

    anlyse_time->setEnabled(true);
    ShowPercent(0);
    // Events keep flowing (the progress timer, Cancel, painting) while the
    // thread sleeps between them; it returns once the worker has ended.
    SourceLoad* run = load_.get();
    // A refused setting gives 0 and so takes the same path as a failed conversion.
    const int result = configured ? run->runDispatching([run] { return PreviewWorker(*run); }) : 0;
    anlyse_time->setEnabled(false);
    ShowPercent(100);
    // Dropped before the deletion below, so the engine's handle is closed by the time a failed
    // target is removed.
    load_.reset();
    CutState.PreviewConvertHandle = 0;
    if (result == 0) {
        vp::deleteFileNoFollow(target);
        return false;
    }
    return true;
}

void TfrmLoadFiles::ShowPercent(int32_t percent) {
    pbTotal->setProgress(percent);  // the gauge keeps to its range
    // The label shows the number as given, while the gauge limits it.
    lblSinglePbHint->setCaption(QString::number(percent) + QStringLiteral("%"));
}

void TfrmLoadFiles::anlyse_timeTimer() {
    ShowPercent(load_ != nullptr && CutState.PreviewConvertHandle != 0 ? load_->progress() : 0);
    vp::processMessages();
}

void TfrmLoadFiles::btnCancelClick() {
    const vp::MessageAnswer answer = vp::dialogs().messageBox(
        this, ApplicationTitle(),
        LangText(QStringLiteral("frmLoadFile"), QStringLiteral("strAbort")),
        vp::MessageIcon::Question, vp::MessageButtons::YesNo);
    if (answer != vp::MessageAnswer::Yes) return;
    // Without a conversion there is nothing to stop, and the flag alone ends ProcessFiles at its
    // next test. With one, both are needed: the stop addresses the current run, the flag keeps the
    // following files from starting.
    if (CutState.PreviewConvertHandle != 0 && load_ != nullptr) load_->stop();
    CutState.AbortFlag = true;
    btnCancel->setEnabled(false);
    vp::processMessages();
}

void TfrmLoadFiles::Image2MouseDown(Qt::MouseButton, int, int) {
    // A held mouse grab would keep the pointer's events from the window move that follows.
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    // Arrives in messageHandler below, which starts the drag; the borderless dialog is moved by
    // its picture this way.
    vp::sendMessage(this, vp::WM_SYSCOMMAND, kMoveCommand, 0);
}

bool TfrmLoadFiles::messageHandler(vp::Message& m) {
    // The low four bits are masked off: 0xF012 & 0xFFF0 is 0xF010. Other system commands go on to
    // the base class.
    if (m.msg == vp::WM_SYSCOMMAND && (m.wParam & 0xFFF0) == 0xF010) {  // "move", any hit-test
        vp::startWindowDrag(this);
        return true;
    }
    return vp::Form::messageHandler(m);
}
