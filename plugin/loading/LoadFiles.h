#pragma once
// TfrmLoadFiles: the analysis dialog. Created by the editor page for one add
// action with the chosen paths in FileList, shown modally once, and freed by
// its creator. 100 ms after it is shown it analyses each file with the
// conversion engine, stores the attributes in the cut state, and provides
// the preview WAV: a two-channel WAV whose codec the waveform view and the
// player read serves as its own preview; any other source is converted into
// the temporary preview file on a worker thread, with progress and Cancel.
// Then it closes itself; LoadSucceeded tells whether a preview is ready.
//
// UI thread only, except AV_Convert, which runs on the worker while the UI
// thread keeps dispatching events (and sleeps until one arrives), so the
// progress timer and Cancel run during the conversion.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

#include "common/CutState.h"
#include "varnek/platform/Form.h"
#include "varnek/skin/SkinGauge.h"

namespace varnek::platform {
class Image;
class Label;
class Timer;
}  // namespace varnek::platform
namespace varnek::skin {
class SkinButton;
}  // namespace varnek::skin
class EngineRun;
class SourceLoad;

class TfrmLoadFiles : public varnek::platform::Form {
    Q_OBJECT
public:
    // A borderless top-level dialog owned by the application's owner window.
    TfrmLoadFiles();
    ~TfrmLoadFiles() override;

    varnek::platform::Image* Image2;
    varnek::platform::Label* lbAnalyze;
    varnek::platform::Label* lblCurrent_Tip;
    varnek::platform::Label* lblfileInfo;
    varnek::platform::Label* lbCurrentProgress;
    varnek::skin::SkinGauge* pbTotal;
    varnek::platform::Label* lblSinglePbHint;
    varnek::skin::SkinButton* btnCancel;
    varnek::platform::Timer* TimerAddFile;
    varnek::platform::Timer* anlyse_time;

    bool FirstShow = false;
    int32_t LoadSucceeded = 0;
    QStringList FileList;  // the sources to load, in order; cleared when the dialog closes

    void FormCreate();
    void FormShow();
    void FormClose();
    void LoadTexts();
    void TimerAddFileTimer();
    void ProcessFiles();
    // Fills `info` and the cut state's SourceDurationMs and TrackScale from
    // the engine's attributes of `path`; leaves everything unchanged when the
    // file cannot be analysed. The engine keeps the source open for the
    // preview conversion of the same file.
    void GetAudioInfo(const QString& path, TSourceAudioInfo& info);
    // Converts `source` into a 2-channel 16-bit 44100 Hz WAV at `target`;
    // true when the engine's conversion succeeded. A failed one leaves no
    // file at `target`. Runs on the handle that analysed `source`, when it did.
    bool ConverToWav(const QString& source, const QString& target);
    // Closes the player's file and the view's file, so that deleting the
    // previous preview frees it at once.
    static void ReleasePreview();
    void anlyse_timeTimer();
    void btnCancelClick();
    void Image2MouseDown(Qt::MouseButton button, int x, int y);

    // Whether the waveform view and the player (both read WAV files through
    // libsndfile) read a WAV file whose audio has the engine's codec name `codec`.
    static bool WavReadersReadCodec(const char* codec);

protected:
    bool messageHandler(varnek::platform::Message& m) override;
    // A close asked for while the files are processed takes effect after.
    void closeEvent(QCloseEvent* e) override;

private:
    // The worker's routine: runs the preview conversion.
    static int PreviewWorker(EngineRun& run);
    void ShowPercent(int32_t percent);
    bool processing_ = false;
    // The current file's engine run, from its analysis to the end of its preview conversion.
    std::unique_ptr<SourceLoad> load_;
};
