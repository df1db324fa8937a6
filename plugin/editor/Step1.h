#pragma once
// TfrmStep1: the editor page. A borderless form created as a child of the
// host's parent window; its components are built from the page's layout in
// the constructor and owned by the form (Qt parent tree). The module-wide
// instance is frmStep1 (host/Plugin.h), created by LoadForm and freed by
// FreeForm. UI thread only.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>

#include "common/CutState.h"
#include "varnek/platform/Form.h"
#include "varnek/skin/SkinEdit.h"

namespace varnek::platform {
class Edit;
class Image;
class Label;
class Panel;
class Shape;
class Timer;
}  // namespace varnek::platform
namespace varnek::skin {
class SkinButton;
class SkinImageList;
}  // namespace varnek::skin
namespace QORMMWAVEEDITXLib_TLB {
class TQORMMWaveEditX;
}

class TAlignClient;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;

class TfrmStep1 : public varnek::platform::Form {
    Q_OBJECT
public:
    // Builds the page's components and runs FormCreate. Throws when the
    // waveform control cannot be created (it is not registered).
    explicit TfrmStep1(QWidget* parentWindow);
    ~TfrmStep1() override;

    // Components directly on the page, in layout order.
    varnek::platform::Label* lblOutput_Tip;
    varnek::platform::Shape* Shape1;
    varnek::skin::SkinEdit* edFile;
    varnek::skin::SkinButton* btnAddFile;
    varnek::skin::SkinEdit* edOutput;
    varnek::skin::SkinButton* btnBrowse;
    varnek::skin::SkinButton* btnFindTarget;
    varnek::platform::Panel* pnCutCtrl;
    varnek::platform::Panel* panel_view;
    varnek::platform::Panel* pnWave;
    varnek::skin::SkinButton* btnStart;
    varnek::platform::Timer* Timer_ConvertResult;
    varnek::platform::Timer* Timer_Play;
    varnek::skin::SkinImageList* imgListAdd;
    // Children of pnCutCtrl.
    varnek::platform::Image* imgCutCtrl;
    varnek::platform::Label* lbStartTime;
    varnek::platform::Label* lblTotalTime;
    varnek::platform::Label* lblLength;
    varnek::platform::Label* lblCurrentTime;
    varnek::platform::Label* lbEndTime;
    varnek::platform::Label* lbDuration;
    varnek::platform::Image* imgBack;
    varnek::platform::Image* imgDuring;
    varnek::platform::Image* imgEnd;
    varnek::platform::Image* imgBegin;
    varnek::platform::Image* imgSlip;
    varnek::skin::SkinButton* btnPause;
    varnek::skin::SkinButton* btnStop;
    varnek::skin::SkinButton* btnStartUp;
    varnek::skin::SkinButton* btnStartDown;
    varnek::skin::SkinButton* btnEndDown;
    varnek::skin::SkinButton* btnEndUp;
    varnek::skin::SkinButton* btnPlay;
    varnek::platform::Edit* sedExample;
    // Children of pnWave.
    QORMMWAVEEDITXLib_TLB::TQORMMWaveEditX* MMWaveEditX;
    varnek::platform::Panel* panel_hit;
    varnek::platform::Panel* panel_start;
    varnek::platform::Panel* panel_end;

    // Page fields, in this order.
    bool FirstShow = false;
    QString SourcePrompt;
    int32_t MarkerHalfWidth = 0;
    int32_t SlipHalfWidth = 0;
    int32_t MarkerMinLeft = 0;
    int32_t MarkerMaxLeft = 0;
    bool PlaybackActive = false;
    int32_t DragAnchorX = 0;
    bool MarkerDragging = false;
    bool SlipDragging = false;
    QString OutputFolder;
    QWidget* HostParentWindow = nullptr;  // the host's parent window; not owned

    // Page creation and first show.
    void FormCreate();
    void FormShow();
    void LoadTexts();
    // Artwork, first-show styling, layout.
    void LoadArtwork();
    void SetupControls();
    void LayoutCutBar();

    // Adding a source, the output and the start of the cut (Step1Source.cpp).
    // btnAddFileClick is BeginAddFile, the open dialog, then AddChosenFile
    // with the chosen file; a file from outside takes the same two steps.
    void btnAddFileClick();
    void BeginAddFile();
    void AddChosenFile(const QString& file);
    void btnBrowseClick();
    void btnFindTargetClick();
    void btnStartClick();
    void Timer_ConvertResultTimer();
    // Preview playback (Step1Playback.cpp). OpenPreview opens the preview in
    // the player and applies the range to the time editors; ClosePreview
    // closes it, false only when the player refused to stop.
    void InitPlayer();
    void OpenPreview();
    bool ClosePreview();
    void btnPlayClick();
    void btnPauseClick();
    void btnStopClick();
    void Timer_PlayTimer();
    void imgSlipMouseDown(Qt::MouseButton button, int x, int y);
    void imgSlipMouseEnter();
    void imgSlipMouseLeave();
    void imgSlipMouseMove(Qt::MouseButtons buttons, int x, int y);
    void imgSlipMouseUp(Qt::MouseButton button, int x, int y);
    // Range selection (Step1Range.cpp). `marker` is the image under the mouse (imgBegin or imgEnd).
    void imgBeginMouseDown(varnek::platform::Image* marker, Qt::MouseButton button, int x, int y);
    void imgBeginMouseEnter(varnek::platform::Image* marker);
    void imgBeginMouseLeave(varnek::platform::Image* marker);
    void imgBeginMouseMove(Qt::MouseButtons buttons, int x, int y);
    void imgBeginMouseUp(Qt::MouseButton button, int x, int y);
    void imgEndMouseMove(Qt::MouseButtons buttons, int x, int y);
    void imgEndMouseUp(Qt::MouseButton button, int x, int y);
    // The control bar after a size change: the waveform reloaded at the new
    // size, and the range put back on the track.
    void LayoutCutBarReloadWaveform();
    void LayoutCutBarReapplyRange();
    // Waveform view (Step1Waveform.cpp).
    void LoadWaveform(bool selectAll);
    void AdjustWidth();
    void SetSelectedRect(int32_t x1, int32_t x2);

    // Polls the player's state until it is `state`, sleeping between polls,
    // for at most `boundMs`; false when the state did not come.
    static bool WaitForPlayerState(int32_t state, int boundMs = kPlayerStateWaitMs);
    static constexpr int kPlayerStateWaitMs = 2000;

    // The desktop (Step1Desktop.cpp): files dropped from the file manager, the
    // file the host names at start, the keyboard shortcuts. SetupDesktop and
    // OpenHostFile run at the first show. The host names a file by setting the
    // parent window's property kHostOpenFileProperty (an absolute path: its
    // bytes as a QByteArray, or a QString) before LoadForm; the page adds it
    // once the host's event loop runs.
    static constexpr char kHostOpenFileProperty[] = "varnekOpenFile";
    void SetupDesktop();
    void OpenHostFile();
    // Whether a file from outside, or a key, is taken now: the page is shown,
    // no cut runs and none of the page's dialogs is open.
    bool CanTakeOutsideFile() const;

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    // A file from outside (dropped, or named by the host), added as the add button adds the
    // file chosen in its open dialog.
    void AddOutsideFile(const QString& file);
    bool KeysAllowed() const;
    void SetRangeAtPlayPosition(TNewDateTime* editor);
    void ShowShortcutsInTooltips();
    void CreateComponents();
    void CreateCutBar();
    void CreateWaveArea();
    void CreateTimeEditors();
    TAlignClient* alignWave_ = nullptr;     // keeps MMWaveEditX filling pnWave
    TAlignClient* alignCutBack_ = nullptr;  // keeps imgCutCtrl filling pnCutCtrl
};

// The change reports of the two time editors (plain procedures: they reach
// the page through frmStep1).
void StartTimeChanged(int64_t value);
void EndTimeChanged(int64_t value);
