#pragma once
// The module-wide state of a cut: which source is loaded and how long it is,
// the range to cut, the player and preview files, the flags shared by the
// editor page, the analysis dialog and the job page, and a few texts and
// folders. There is exactly one instance, `CutState`, with static lifetime;
// every unit reads and writes its fields directly. UI thread only, except
// `PreviewConvertHandle`, which the preview worker reads while the UI thread
// leaves it unchanged (set before the worker starts, cleared after it ended).

#include <QString>
#include <cstdint>
#include <memory>

class TNewDateTime;

// A 32-bit flag, for the fields the pages share: 0 is false, -1 (all bits set) is true; any
// non-zero value counts as true.
using TFlag32 = int32_t;
inline constexpr TFlag32 kFlagFalse = 0;
inline constexpr TFlag32 kFlagTrue = -1;
constexpr TFlag32 ToFlag32(bool b) { return b ? kFlagTrue : kFlagFalse; }

// The loaded source's attributes, as the conversion engine reports them
// (152 bytes, fields in this order; cleared to zeros before each file).
struct TSourceAudioInfo {
    char16_t CodecName[64];  // NUL-terminated, at most 63 characters
    int64_t DurationMs;
    int32_t Channels;
    int32_t SampleRate;
    int32_t BitRate;
    TFlag32 IsStereoWav;  // the source is a two-channel WAV file and serves as its own preview
};
static_assert(sizeof(TSourceAudioInfo) == 152);

// The file name of the temporary preview in the system's temporary folder.
inline const QString kTempPreviewFile = QStringLiteral("tavrin_AC.wav");

class TCutState {
public:
    TCutState();
    ~TCutState();
    TCutState(const TCutState&) = delete;
    TCutState& operator=(const TCutState&) = delete;

    TSourceAudioInfo SourceInfo{};
    int64_t SourceDurationMs = 0;
    int64_t CutStartMs = 0;
    int64_t CutEndMs = 0;  // 0: no end set yet
    int64_t PlayPositionMs = 0;
    double TrackScale = 0.0;   // seconds of source per pixel of the track imgBack
    int32_t PlayerHandle = 0;  // 0: no file open in the player
    QString PreviewWavPath;
    int32_t PreviewConvertHandle = 0;  // 0: no preview conversion running
    QString OutputExt;
    bool AbortFlag = false;
    TFlag32 JobRunning = kFlagFalse;
    TFlag32 CloseAfterAbort = kFlagFalse;
    QString TextAbortTip;
    QString OutputPrompt;
    QString OpenDialogTitle;
    QString OpenDialogFilter;
    QString VideoImageDir;   // host folder + "Images/Video/"
    QString CommonImageDir;  // host folder + "Images/Common/"
    // Created by the editor page's set-up and destroyed with the page (their
    // sub-controls live on the page's control bar).
    std::unique_ptr<TNewDateTime> StartTimeEditor;
    std::unique_ptr<TNewDateTime> EndTimeEditor;

    // Conversions between the track and time. Offsets are measured from the
    // left of imgBack to the centre of a marker or the slider. Products are
    // formed in floating point and rounded half to even; a TrackScale of 0
    // (a source of 0 ms) puts every time at offset 0 and every offset at 0 ms,
    // and offsets are kept within +-kMaxTrackOffset, so that adding them to a
    // control's position can never overflow.
    int64_t PixelToMs(int32_t offset) const;
    int32_t MsToPixel(int64_t ms) const;
    // The slider's offset for a playback time: Trunc(time / SourceDurationMs x
    // trackWidth); 0 when SourceDurationMs is 0.
    int32_t PlayTimeToSlipOffset(int64_t timeMs, int32_t trackWidth) const;

    // Every field back to zero, empty or false (the editors are destroyed).
    void Reset();

    static constexpr int32_t kMaxTrackOffset = 16777215;  // the largest widget coordinate

    // "tavrin_AC.wav" in the process's own preview folder (PreviewFolder); empty
    // when that folder cannot be made. With the source's duration, in a folder
    // with room for a preview of that length.
    static QString TempPreviewName(int64_t durationMs = 0);
    // Deletes the file at `path` without following a symbolic link: a link
    // planted there is removed, its target is left alone. A failure is ignored.
    static void DeletePreviewFile(const QString& path);
};

// The one cut state of the module.
extern TCutState CutState;
