// The analysis dialog on its own: its layout, its shows and texts, and which
// codecs inside a WAV file the waveform view and the player read.
#include <gtest/gtest.h>

#include "PageFixture.h"
#include "common/Global.h"
#include "loading/LoadFiles.h"
#include "varnek/platform/Image.h"
#include "varnek/platform/Label.h"
#include "varnek/platform/Timer.h"
#include "varnek/skin/SkinButton.h"
#include "varnek/skin/SkinGauge.h"

namespace {

using LoadFilesTest = PagesFixture;

// Checks TfrmLoadFiles without giving it a file to analyse: its state after construction, two
// shows in a row, and its static codec question. The dialog tests create the pages first, because
// the dialog is centred over the editor page. The codec test needs neither pages nor a dialog.
TEST_F(LoadFilesTest, ComponentsFollowTheLayoutTable) {
    CreatePages();
    TfrmLoadFiles d;
    EXPECT_EQ(d.size(), QSize(423, 176));
    EXPECT_TRUE(d.isWindow());  // a top-level dialog, owned by the host's window
    EXPECT_EQ(d.lblfileInfo->geometry(), QRect(99, 56, 311, 30));
    EXPECT_EQ(d.pbTotal->geometry(), QRect(77, 80, 292, 10));
    EXPECT_EQ(d.pbTotal->skinSection(), "GAUGE");
    EXPECT_EQ(d.pbTotal->maximum(), 100);
    EXPECT_EQ(d.btnCancel->geometry(), QRect(307, 118, 95, 34));
    EXPECT_EQ(d.btnCancel->skinSection(), "BUTTON_HUGE");
    EXPECT_EQ(d.Image2->pos(), QPoint(-2, -2));
    EXPECT_EQ(d.lbAnalyze->pos(), QPoint(16, 19));
    EXPECT_EQ(d.lblSinglePbHint->pos(), QPoint(377, 77));
    // isVisibleTo tells whether the label would appear once the dialog does. isVisible is false
    // for every child of a dialog not yet shown and would prove nothing here.
    EXPECT_FALSE(d.lblCurrent_Tip->isVisibleTo(&d));
    EXPECT_FALSE(d.lblfileInfo->isVisibleTo(&d));
    EXPECT_EQ(d.TimerAddFile->interval(), 100);
    EXPECT_EQ(d.anlyse_time->interval(), 1000);
    EXPECT_FALSE(d.TimerAddFile->enabled());
    EXPECT_FALSE(d.anlyse_time->enabled());
    EXPECT_TRUE(d.FirstShow);
}

TEST_F(LoadFilesTest, ShowResetsTheDialogAndLoadsTheTextsOnce) {
    CreatePages();
    TfrmLoadFiles d;
    // Leftovers as from an earlier run, each different from what show() has to set, so that the
    // checks below prove a reset.
    d.LoadSucceeded = 1;
    d.pbTotal->setProgress(60);
    d.lblSinglePbHint->setCaption("60%");
    d.show();
    EXPECT_FALSE(d.FirstShow);
    EXPECT_EQ(d.LoadSucceeded, 0);
    EXPECT_EQ(d.pbTotal->progress(), 0);
    EXPECT_EQ(d.lblSinglePbHint->caption(), "0%");
    EXPECT_TRUE(d.TimerAddFile->enabled());
    EXPECT_EQ(d.lbAnalyze->caption(), LangText("frmLoadFile", "Title"));
    EXPECT_EQ(d.lbCurrentProgress->caption(), LangText("frmLoadFile", "lbCurrentProgress"));
    EXPECT_EQ(d.btnCancel->text(), LangText("frmLoadFile", "btnCancel"));
    EXPECT_NE(d.btnCancel->text(), "1.1");
    // The generated picture, and the dialog centred over the editor page.
    EXPECT_EQ(d.Image2->size(), QSize(427, 180));
    const QPoint page = frmStep1->mapToGlobal(QPoint(0, 0));
    // The offset from the page's corner is (720 - 423) / 2 = 148 and (550 - 176) / 2 = 187; the
    // integer division drops the half pixel of the first.
    EXPECT_EQ(d.pos(), page + QPoint((720 - 423) / 2, (550 - 176) / 2));

    d.hide();
    // show() turns this timer on, so the test turns it off again after each of its two shows.
    d.TimerAddFile->setEnabled(false);
    d.btnCancel->setText("kept");
    d.show();
    EXPECT_EQ(d.btnCancel->text(), "kept");
    d.TimerAddFile->setEnabled(false);
}

TEST(LoadFilesCodecTest, TheWavReadersReadPcmFloatLawsAndAdpcmOnly) {
    // The whole name has to match: "pcm_s16be" is refused although "pcm_s16le" is accepted, and a
    // trailing space or an empty name is refused as well. "gsm_ms" belongs to the accepted ones.
    const std::pair<const char*, bool> cases[] = {
        {"pcm_s16le", true},     {"pcm_u8", true},    {"pcm_s24le", true},  {"pcm_s32le", true},
        {"pcm_f32le", true},     {"pcm_f64le", true}, {"pcm_alaw", true},   {"pcm_mulaw", true},
        {"adpcm_ima_wav", true}, {"adpcm_ms", true},  {"gsm_ms", true},     {"mp3", false},
        {"mp3float", false},     {"aac", false},      {"pcm_s16be", false}, {"", false},
        {"pcm_s16le ", false},
    };
    for (const auto& [codec, readable] : cases)
        EXPECT_EQ(TfrmLoadFiles::WavReadersReadCodec(codec), readable) << codec;
}

}  // namespace
