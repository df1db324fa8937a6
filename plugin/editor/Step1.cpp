// TfrmStep1, the editor page: creation of its components, the first show,
// the texts, the artwork and the first-show set-up. The page's other concerns
// live beside it: Step1Source.cpp (adding a source, the output, the start),
// Step1Waveform.cpp (the waveform view), Step1Playback.cpp (preview playback)
// and Step1Range.cpp (range selection).
#include "editor/Step1.h"

#include <QFont>
#include <QPalette>
#include <initializer_list>
#include <memory>

#include "common/Global.h"
#include "common/PageControls.h"
#include "common/PageStyle.h"
#include "editor/AlignClient.h"
#include "editor/DateTime.h"
#include "editor/LayoutPages.h"
#include "engines/GlobalPlayer.h"
#include "host/Plugin.h"
#include "job/Step2.h"
#include "loading/QORMMWAVEEDITXLib_TLB.h"
#include "varnek/platform/Edit.h"
#include "varnek/platform/FloatingPoint.h"
#include "varnek/platform/Image.h"
#include "varnek/platform/Label.h"
#include "varnek/platform/Message.h"
#include "varnek/platform/Panel.h"
#include "varnek/platform/Shape.h"
#include "varnek/platform/Timer.h"
#include "varnek/platform/ZOrder.h"
#include "varnek/skin/SkinButton.h"
#include "varnek/skin/SkinEdit.h"
#include "varnek/skin/SkinGauge.h"
#include "varnek/skin/SkinImageList.h"
#include "varnek/skin/SkinListView.h"

namespace vp = varnek::platform;
namespace vs = varnek::skin;
using QORMMWAVEEDITXLib_TLB::TQORMMWaveEditX;

namespace {

constexpr int kPageFontPx = 11;
constexpr int kConvertResultIntervalMs = 500;
constexpr int kPlayIntervalMs = 150;

}  // namespace

// Creates the components and sets the starting state only; artwork, texts, the time editors and
// the player wait for FormShow at the first show.
TfrmStep1::TfrmStep1(QWidget* parentWindow) : vp::Form(parentWindow) {
    setObjectName(QStringLiteral("frmStep1"));
    resize(720, 550);
    SetWhiteBackground(this);
    setFont(PageFont(kPageFontPx));
    CreateComponents();
    onShow = [this] { FormShow(); };
    FormCreate();
}

// This body runs before Qt deletes the child widgets, so pnCutCtrl still exists for the comparison
// below and the editors delete their controls from a live bar. An editor whose ParentPanel is
// another panel is left alone.
TfrmStep1::~TfrmStep1() {
    // The player's file goes with the page that opened it.
    if (CutState.PlayerHandle != 0) {
        VideoPlayer_CloseFile(CutState.PlayerHandle);
        CutState.PlayerHandle = 0;
    }
    // The time editors' controls live on this page's control bar: the editors go with it.
    for (auto* editor : {&CutState.StartTimeEditor, &CutState.EndTimeEditor})
        if (*editor && (*editor)->ParentPanel == pnCutCtrl) editor->reset();
}

// Positions and captions are starting values for a 720 by 550 page: LoadTexts replaces captions
// with the language's texts and LayoutPages lays the page out for its current size. Each panel
// must exist before the method that fills it, because CreateCutBar and CreateWaveArea use
// pnCutCtrl and pnWave as parents.
void TfrmStep1::CreateComponents() {
    lblOutput_Tip = MakeLabel(this, QStringLiteral("lblOutput_Tip"), {16, 497, 65, 16},
                              QStringLiteral("保存路径:"), kPageBlue);
    lblOutput_Tip->setFont(PageFont(13));
    Shape1 = new vp::Shape(this, QStringLiteral("Shape1"));
    Shape1->setGeometry(8, 64, 65, 65);

    edFile = new vs::SkinEdit(this, QStringLiteral("edFile"), QStringLiteral("ALPHAEDIT"));
    edFile->setGeometry(130, 33, 323, 25);
    edFile->setReadOnly(true);
    edFile->setText(QStringLiteral("请添加视频文件！"));
    edFile->setFontPixelSize(14);
    edFile->setFontColor(kEditTextColor);

    btnAddFile = MakeButton(this, QStringLiteral("btnAddFile"), QStringLiteral("BTN_VIDEO_FORMAT"),
                            {25, 15, 103, 36}, [this] { btnAddFileClick(); });
    btnAddFile->setText(QStringLiteral("添加"));
    btnAddFile->setFont(PageFont(12));
    SetTextColor(btnAddFile, kEditTextColor);

    edOutput = new vs::SkinEdit(this, QStringLiteral("edOutput"), QStringLiteral("ALPHAEDIT"));
    edOutput->setGeometry(95, 497, 176, 25);
    edOutput->setReadOnly(true);
    edOutput->setFontPixelSize(14);
    edOutput->setFontColor(kEditTextColor);

    btnBrowse = MakeButton(this, QStringLiteral("btnBrowse"), QStringLiteral("BTN_BROWSER"),
                           {387, 488, 22, 20}, [this] { btnBrowseClick(); });
    btnFindTarget =
        MakeButton(this, QStringLiteral("btnFindTarget"), QStringLiteral("BTN_FINDTARGET"),
                   {441, 487, 23, 22}, [this] { btnFindTargetClick(); });

    pnCutCtrl = new vp::Panel(this, QStringLiteral("pnCutCtrl"));
    pnCutCtrl->setGeometry(2, 347, 707, 90);
    pnCutCtrl->setColor(kPageMidBlue);
    CreateCutBar();

    panel_view = new vp::Panel(this, QStringLiteral("panel_view"));
    panel_view->setGeometry(36, 450, 185, 41);
    panel_view->hide();

    pnWave = new vp::Panel(this, QStringLiteral("pnWave"));
    pnWave->setGeometry(217, 11, 476, 188);
    pnWave->setColor(kPageBlack);
    // An exception from here leaves the constructor. The destructor of TfrmStep1 then does not
    // run, but the base class is still destroyed and deletes the children made so far.
    CreateWaveArea();

    btnStart = MakeButton(this, QStringLiteral("btnStart"), QStringLiteral("BUTTON_HUGE"),
                          {609, 451, 95, 34}, [this] { btnStartClick(); });
    btnStart->setText(QStringLiteral("截取"));

    Timer_ConvertResult =
        new vp::Timer(this, kConvertResultIntervalMs, [this] { Timer_ConvertResultTimer(); });
    Timer_ConvertResult->setObjectName(QStringLiteral("Timer_ConvertResult"));
    Timer_Play = new vp::Timer(this, kPlayIntervalMs, [this] { Timer_PlayTimer(); });
    Timer_Play->setObjectName(QStringLiteral("Timer_Play"));

    imgListAdd = new vs::SkinImageList(this, 25, 25);
    imgListAdd->setObjectName(QStringLiteral("imgListAdd"));
    // Four plain pictures stand in for the icon files, in the order of the names in LoadArtwork:
    // normal, hot, pressed, disabled. LoadArtwork falls back on the entry with the same index when
    // a file fails to load, so the fourth is needed although the button is given only 0 to 2.
    for (const QColor& c : {kPageBlue, kPageMidBlue, kPageMidBlue.darker(120), kPageFrameGrey})
        imgListAdd->add(LayoutPicture(25, 25, c));
    btnAddFile->setImages(imgListAdd, 0, 1, 2);  // normal, hot, pressed
    btnAddFile->setImageMargins(8, 2);

    // Has to follow CreateCutBar and CreateWaveArea, because the list names controls made in both.
    SetTabOrder({edFile, btnAddFile, edOutput, btnBrowse, btnFindTarget, btnPlay, btnPause, btnStop,
                 btnStartUp, btnStartDown, btnEndDown, btnEndUp, sedExample, MMWaveEditX,
                 btnStart});
}

// Creation order is stacking order here: a later control lies over an earlier one. The background
// comes first, then the track with the range bar over it, the two markers, and imgSlip above
// those, so moving a block changes what covers what and which control gets the mouse.
void TfrmStep1::CreateCutBar() {
    QWidget* bar = pnCutCtrl;
    imgCutCtrl = MakeImage(bar, QStringLiteral("imgCutCtrl"), {0, 0, 707, 90},
                           LayoutPicture(707, 90, kPageMidBlue));
    imgCutCtrl->setStretch(true);
    alignCutBack_ = new TAlignClient(imgCutCtrl);

    const QString zero = kZeroTimeText;
    lbStartTime = MakeLabel(bar, QStringLiteral("lbStartTime"), {96, 65, 52, 13},
                            QStringLiteral("开始时间:"), kBarTextColor);
    lblTotalTime =
        MakeLabel(bar, QStringLiteral("lblTotalTime"), {586, 6, 66, 13}, zero, kBarTextColor);
    lblLength = MakeLabel(bar, QStringLiteral("lblLength"), {378, 65, 43, 13},
                          QStringLiteral("lblLength"), kBarTextColor);
    lblCurrentTime =
        MakeLabel(bar, QStringLiteral("lblCurrentTime"), {454, 6, 66, 13}, zero, kBarTextColor);
    lbEndTime = MakeLabel(bar, QStringLiteral("lbEndTime"), {560, 65, 52, 13},
                          QStringLiteral("结束时间:"), kBarTextColor);
    lbDuration = MakeLabel(bar, QStringLiteral("lbDuration"), {320, 65, 52, 13},
                           QStringLiteral("截取长度:"), kBarTextColor);

    imgBack = MakeImage(bar, QStringLiteral("imgBack"), {65, 38, 632, 2},
                        LayoutPicture(230, 2, kPageMidBlue.darker(130)));
    imgBack->setStretch(true);
    // Lies over imgBack at the same top. SetupControls widens it to the whole track, so the 67
    // pixels here are only a start.
    imgDuring = MakeImage(bar, QStringLiteral("imgDuring"), {151, 38, 67, 2},
                          LayoutPicture(70, 2, kPageLightBlue));
    imgDuring->setStretch(true);
    imgDuring->setCursor(Qt::PointingHandCursor);

    // Both markers share the press, enter and leave handlers, which are told the marker; move and
    // release differ and are attached after the call. The handlers capture marker by value,
    // because the local variable is gone when they run.
    auto makeMarker = [&](const QString& name, QRect r) {
        vp::Image* marker = MakeImage(bar, name, r, LayoutPicture(10, 25, kPageBlue));
        marker->setCursor(Qt::PointingHandCursor);
        // Auto size lets the marker take the size of the artwork loaded later in place of the 10
        // by 25 picture.
        marker->setAutoSize(true);
        marker->onMouseDown = [this, marker](Qt::MouseButton b, int x, int y) {
            imgBeginMouseDown(marker, b, x, y);
        };
        marker->onMouseEnter = [this, marker] { imgBeginMouseEnter(marker); };
        marker->onMouseLeave = [this, marker] { imgBeginMouseLeave(marker); };
        return marker;
    };
    imgEnd = makeMarker(QStringLiteral("imgEnd"), {320, 21, 10, 25});
    imgEnd->onMouseMove = [this](Qt::MouseButtons b, int x, int y) { imgEndMouseMove(b, x, y); };
    imgEnd->onMouseUp = [this](Qt::MouseButton b, int x, int y) { imgEndMouseUp(b, x, y); };
    imgBegin = makeMarker(QStringLiteral("imgBegin"), {296, 5, 10, 25});
    imgBegin->onMouseMove = [this](Qt::MouseButtons b, int x, int y) {
        imgBeginMouseMove(b, x, y);
    };
    imgBegin->onMouseUp = [this](Qt::MouseButton b, int x, int y) { imgBeginMouseUp(b, x, y); };

    imgSlip = MakeImage(bar, QStringLiteral("imgSlip"), {109, 16, 20, 20},
                        LayoutPicture(20, 20, kPageBlue));
    imgSlip->setCursor(Qt::PointingHandCursor);
    imgSlip->setAutoSize(true);
    imgSlip->setTransparent(true);
    imgSlip->onMouseDown = [this](Qt::MouseButton b, int x, int y) { imgSlipMouseDown(b, x, y); };
    imgSlip->onMouseEnter = [this] { imgSlipMouseEnter(); };
    imgSlip->onMouseLeave = [this] { imgSlipMouseLeave(); };
    imgSlip->onMouseMove = [this](Qt::MouseButtons b, int x, int y) { imgSlipMouseMove(b, x, y); };
    imgSlip->onMouseUp = [this](Qt::MouseButton b, int x, int y) { imgSlipMouseUp(b, x, y); };

    btnPause = MakeButton(bar, QStringLiteral("btnPause"), QStringLiteral("BTN_PLAYER_PAUSE"),
                          {9, 21, 14, 18}, [this] { btnPauseClick(); });
    btnStop = MakeButton(bar, QStringLiteral("btnStop"), QStringLiteral("BTN_PLAYER_STOP"),
                         {39, 32, 15, 15}, [this] { btnStopClick(); });
    // The spin buttons get their clicks from the time editors.
    btnStartUp = MakeButton(bar, QStringLiteral("btnStartUp"), QStringLiteral("BTN_SPIN_UP"),
                            {257, 38, 19, 9});
    btnStartDown = MakeButton(bar, QStringLiteral("btnStartDown"), QStringLiteral("BTN_SPIN_DOWN"),
                              {257, 55, 19, 9});
    btnEndDown = MakeButton(bar, QStringLiteral("btnEndDown"), QStringLiteral("BTN_SPIN_DOWN"),
                            {481, 55, 19, 9});
    btnEndUp = MakeButton(bar, QStringLiteral("btnEndUp"), QStringLiteral("BTN_SPIN_UP"),
                          {481, 38, 19, 9});
    btnPlay = MakeButton(bar, QStringLiteral("btnPlay"), QStringLiteral("BTN_PLAYER_PLAY"),
                         {10, 61, 14, 20}, [this] { btnPlayClick(); });

    // Stays hidden here and serves as a font source: CreateTimeEditors passes its font to the time
    // editors. The 16 pixel height does not carry over, because TNewDateTime::SetFont sets its own
    // height of 11.
    sedExample = new vp::Edit(bar, QStringLiteral("sedExample"));
    sedExample->setGeometry(160, 16, 49, 24);
    sedExample->setText(QStringLiteral("sedExample"));
    sedExample->setFont(PageFont(16));
    sedExample->hide();
}

// The wave component comes first and the three line panels after it, so the lines lie over the
// waveform. Each line is 2 wide and runs from y 32 for 155 pixels, ending one short of the 188
// pixel area; panel_end at 473 likewise ends one pixel before the right edge at 476.
void TfrmStep1::CreateWaveArea() {
    // Throws when the component is not registered; the page is then not made.
    MMWaveEditX = new TQORMMWaveEditX(pnWave, QStringLiteral("MMWaveEditX"));
    MMWaveEditX->setGeometry(0, 0, 476, 188);
    alignWave_ = new TAlignClient(MMWaveEditX);

    auto makeLine = [this](const QString& name, QRect r, const QColor& c) {
        auto* line = new vp::Panel(pnWave, name);
        line->setGeometry(r);
        line->setColor(c);
        line->hide();
        return line;
    };
    panel_hit = makeLine(QStringLiteral("panel_hit"), {52, 32, 2, 155}, kPlayLineColor);
    panel_start = makeLine(QStringLiteral("panel_start"), {0, 32, 2, 155}, kRangeLineColor);
    panel_end = makeLine(QStringLiteral("panel_end"), {473, 32, 2, 155}, kRangeLineColor);
}

// Sets the state FormShow depends on: the picture folders, read by LoadArtwork and
// CreateTimeEditors, and FirstShow, which lets it run. The folder names end in a slash because
// file names are appended to them directly.
void TfrmStep1::FormCreate() {
    CutState.VideoImageDir = HostExeFolder() + QStringLiteral("Images/Video/");
    CutState.CommonImageDir = HostExeFolder() + QStringLiteral("Images/Common/");
    FirstShow = true;
    vp::setupFloatingPoint();
    CutState.CloseAfterAbort = kFlagFalse;
    CutState.JobRunning = kFlagFalse;
}

// Does its work once; later shows return at the first line. The steps build on each other:
// SetupControls creates the time editors, LoadTexts changes the labels beside them, and
// LayoutPages then places the editors against the final captions.
void TfrmStep1::FormShow() {
    if (!FirstShow) return;
    LoadArtwork();
    SetupControls();
    // Cleared before processMessages below, so a show event delivered there cannot start the
    // set-up a second time.
    FirstShow = false;
    LoadTexts();
    InitPlayer();
    CutState.PlayerHandle = 0;
    CutState.PreviewWavPath = TCutState::TempPreviewName();
    TCutState::DeletePreviewFile(CutState.PreviewWavPath);
    LayoutPages();
    StepNotify(1);
    vp::processMessages();
    SetupDesktop();
    // Comes last, once controls, texts, player and layout are in place.
    OpenHostFile();
}

void TfrmStep1::LoadTexts() {
    const QString info = QStringLiteral("Information");
    const QString main = QStringLiteral("main");
    CutState.TextAbortTip = LangText(info, QStringLiteral("strAbortTip"));
    SetApplicationTitle(LangText(main, QStringLiteral("Title")));
    btnAddFile->setText(LangText(main, QStringLiteral("btn_Select")));
    lbStartTime->setCaption(LangText(main, QStringLiteral("lbl_StartTime")));
    lbEndTime->setCaption(LangText(main, QStringLiteral("lbl_EndTime")));
    lbDuration->setCaption(LangText(main, QStringLiteral("lbl_LengthTime")));
    lblOutput_Tip->setCaption(LangText(main, QStringLiteral("lbl_Brower")));
    btnStart->setText(LangText(main, QStringLiteral("btn_Convert")));
    SourcePrompt = LangText(main, QStringLiteral("strDefaultTip"));
    edFile->setText(SourcePrompt);
    // One prompt goes to three places. OutputFolder holds this text and not a path until a folder
    // is assigned, and CutState.OutputPrompt keeps a copy by which the two can be told apart.
    const QString prompt = LangText(info, QStringLiteral("strSelectFolder"));
    OutputFolder = prompt;
    CutState.OutputPrompt = prompt;
    edOutput->setText(prompt);
}

void TfrmStep1::LoadArtwork() {
    // A picture file that is missing or unreadable leaves the layout's picture.
    const QString& video = CutState.VideoImageDir;
    imgCutCtrl->loadFromFile(video + QStringLiteral("Cut_PlayerCtrl_Background.png"));
    imgSlip->loadFromFile(video + QStringLiteral("btnSlip_Normal.png"));
    imgBack->loadFromFile(video + QStringLiteral("TrackBar_Bottom.png"));
    imgDuring->loadFromFile(video + QStringLiteral("TrackBar_Top.png"));
    imgEnd->loadFromFile(video + QStringLiteral("Cut_btnCut_Normal.png"));
    imgBegin->loadFromFile(video + QStringLiteral("Cut_btnCut_Normal.png"));

    const QString& common = CutState.CommonImageDir;
    if (frmStep2 != nullptr) frmStep2->LoadArtwork(common);

    const QString names[] = {
        QStringLiteral("SmallIcon_Add_Normal.png"), QStringLiteral("SmallIcon_Add_On.png"),
        QStringLiteral("SmallIcon_Add_Down.png"), QStringLiteral("SmallIcon_Add_Disable.png")};
    QPixmap normal;
    // The normal picture decides for the whole set: its size becomes the list's size, and without
    // it none of the four is changed.
    if (!normal.load(common + names[0], "PNG")) return;  // the list keeps the layout's pictures
    // The new set is gathered before the list is cleared, because a picture that fails to load is
    // replaced by the list's own entry at the same index. Clearing first would leave nothing to
    // fall back on.
    std::vector<QPixmap> pictures;
    pictures.reserve(std::size(names));
    for (size_t i = 0; i < std::size(names); ++i) {
        QPixmap p;
        if (i == 0)
            p = normal;
        else if (!p.load(common + names[i], "PNG"))
            p = imgListAdd->at(static_cast<int>(i));
        pictures.push_back(p);
    }
    imgListAdd->clear();
    imgListAdd->setSize(normal.width(), normal.height());
    for (const QPixmap& p : pictures) imgListAdd->add(p);
}

// Puts the page into its state without a source: play, stop, start and browse are disabled, and
// the waveform and imgSlip are hidden. FormShow calls it before LayoutPages, so places set here
// may still change.
void TfrmStep1::SetupControls() {
    SetWhiteBackground(this);
    Shape1->setBrushColor(kPageWhite);
    Shape1->setPenColor(kPageFrameGrey);
    vp::sendToBack(Shape1);
    pnCutCtrl->setColor(kPageLightBlue);
    pnWave->setColor(kPageBlack);
    MMWaveEditX->hide();
    btnAddFile->move(10, 15);

    btnStop->setEnabled(false);
    PlaybackActive = false;
    btnPlay->setEnabled(false);
    btnStart->setEnabled(false);
    btnBrowse->setEnabled(false);  // until a source gives the output its extension
    imgSlip->hide();
    CutState.PlayerHandle = 0;

    // With no range chosen yet the bar covers the full track, x 65 and width 632 as set in
    // CreateCutBar, and keeps its own height.
    imgDuring->setGeometry(imgBack->x(), imgBack->y(), imgBack->width(), imgDuring->height());
    lblLength->setCaption(kZeroTimeText);

    CreateTimeEditors();

    if (frmStep2 != nullptr) frmStep2->SetupControls();
}

// CutState owns both editors, but their fields are children of pnCutCtrl; the page's destructor
// therefore resets them.
void TfrmStep1::CreateTimeEditors() {
    const QString background = CutState.VideoImageDir + QStringLiteral("Cut_DateTime_Bottom.png");
    // The call order matters: milliseconds, buttons and background are read while CreateControls
    // builds and places the row, whereas SetFont and SetBorderColor reach only controls that exist
    // by then.
    auto make = [&](vp::Label* label, vs::SkinButton* up, vs::SkinButton* down,
                    TTimeChangeProc onChange) {
        auto editor = std::make_unique<TNewDateTime>();
        editor->SetShowMilliseconds(true);
        editor->SetSpinButtons(up, down);
        editor->SetOnChange(onChange);
        editor->LoadBackground(background);
        // Centres the editor on its label: a label at y 65 with height 13 gives 65 + (13 - 20) / 2
        // = 62, as the division truncates toward zero. A label at x 96 and 52 wide gives 96 + 52 +
        // 3 = 151.
        editor->CreateControls(pnCutCtrl, label->x() + label->width() + kEditorGapAtCreation,
                               label->y() + (label->height() - kTimeEditorHeight) / 2);
        editor->SetFont(sedExample->font());
        editor->SetBorderColor(kEditorBorderGrey);
        return editor;
    };
    CutState.StartTimeEditor = make(lbStartTime, btnStartUp, btnStartDown, StartTimeChanged);
    // The end label moves before its editor is made, since make reads the label's place. The start
    // editor lends its width because the end editor does not exist yet and is built the same way.
    // With the track ending at 697, an editor width of 99 and a label 52 wide, the label goes to
    // 697 - 99 - 52 - 3 = 543.
    lbEndTime->move(imgBack->x() + imgBack->width() - CutState.StartTimeEditor->TotalWidth() -
                        lbEndTime->width() - kEditorGapAtCreation,
                    lbEndTime->y());
    CutState.EndTimeEditor = make(lbEndTime, btnEndUp, btnEndDown, EndTimeChanged);
    // Follows creation because SetEnabled acts on existing controls. It disables the spin buttons
    // along with the fields.
    CutState.EndTimeEditor->SetEnabled(false);
    CutState.StartTimeEditor->SetEnabled(false);
}
