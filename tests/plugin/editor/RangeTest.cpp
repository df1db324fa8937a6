// The range on the editor page, driven as a user does: the start and end
// markers dragged with the mouse, times typed into the two time editors, a
// resize by the host. The markers, the highlighted bar, the lines over the
// waveform, its selection, the editors, lblLength and the cut state agree
// after every step.
#include <gtest/gtest.h>

#include "SourceFixture.h"

namespace {

using RangeTest = SourceFixture;

// A page 672 pixels wide has a track of 632 pixels.
constexpr int kPageWidth = 672;
constexpr int kPageHeight = 550;

// A 63200 ms source on 632 pixels makes each pixel worth 100 ms, so every step below can be
// checked by hand. TrackScale holds that in seconds per pixel, hence 0.1.
TEST_F(RangeTest, OneTenthOfASecondPerPixelOnA632PixelTrack) {
    CreatePages(kPageWidth, kPageHeight);
    AddSource(63200);
    TfrmStep1& p = page();
    ASSERT_EQ(p.imgBack->width(), 632);
    EXPECT_DOUBLE_EQ(CutState.TrackScale, 0.1);
    // The first source gets its whole length.
    EXPECT_EQ(CutState.CutStartMs, 0);
    EXPECT_EQ(CutState.CutEndMs, 63200);
    EXPECT_EQ(p.imgBegin->x(), p.MarkerMinLeft);
    EXPECT_EQ(p.imgEnd->x(), p.MarkerMaxLeft);
    ExpectRangeShown();

    // 10 s is 10000 / 100 = 100 pixels from the left end of the track.
    Type(startEditor().SecondEdit, "10");
    EXPECT_EQ(CutState.CutStartMs, 10000);
    EXPECT_EQ(p.imgBegin->x(), p.MarkerMinLeft + 100);
    ExpectRangeShown();

    // One more pixel adds 100 ms to the typed 10000.
    Drag(p.imgBegin, 1);
    EXPECT_EQ(p.imgBegin->x(), p.MarkerMinLeft + 101);
    EXPECT_EQ(CutState.CutStartMs, 10100);
    ExpectRangeShown();

    // From the right end at offset 632, 132 pixels back is offset 500, which is 50000 ms.
    Drag(p.imgEnd, -132, 4);
    EXPECT_EQ(endOffset(), 500);
    EXPECT_EQ(CutState.CutEndMs, 50000);
    ExpectRangeShown();
}

// The field being edited gives way and the other limit stays put: a start typed too late stops at
// end - 1, an end typed too early at start + 1, and an end past the source at its duration.
TEST_F(RangeTest, TypedTimesAreClampedIntoTheSourceAndKeepOneMillisecond) {
    CreatePages(kPageWidth, kPageHeight);
    AddSource(63200);
    // Each case types into one field of a range 20 s to 30 s; every key is
    // reported as it is typed, so "45" is first 4 s, then 45 s.
    struct Case {
        const char* what;
        bool start;  // typed into the start editor, else the end editor
        // A pointer to member, so that one table can name a field without knowing which of the two
        // editors it will be applied to.
        QPointer<varnek::platform::Edit> TNewDateTime::*field;
        const char* keys;
        int64_t expectStart, expectEnd;
    };
    // The other fields keep their values and count towards the typed time. "5" in the minutes of
    // 00:00:30:000 makes 5 min 30 s, far past 63200. "15" in the end's seconds passes through 1 s,
    // which is already before the start at 20 s, and the end is still at 20001 after the second
    // key.
    const Case cases[] = {
        {"a start after the end becomes end - 1", true, &TNewDateTime::SecondEdit, "45", 29999,
         30000},
        {"a start on the end becomes end - 1", true, &TNewDateTime::SecondEdit, "30", 29999, 30000},
        {"an end before the start becomes start + 1", false, &TNewDateTime::SecondEdit, "15", 20000,
         20001},
        {"an end past the source becomes its duration", false, &TNewDateTime::MinuteEdit, "5",
         20000, 63200},
        {"a start inside the range is kept", true, &TNewDateTime::SecondEdit, "25", 25000, 30000},
        {"an end inside the range is kept", false, &TNewDateTime::MillisecondEdit, "500", 20000,
         30500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case can leave the start as late as 29999, still below 30000, so the end is not
        // clamped when it is put back first.
        Put(endEditor(), 30000);
        Put(startEditor(), 20000);
        TNewDateTime& editor = c.start ? startEditor() : endEditor();
        Type((editor.*c.field).data(), QString::fromLatin1(c.keys));
        EXPECT_EQ(CutState.CutStartMs, c.expectStart);
        EXPECT_EQ(CutState.CutEndMs, c.expectEnd);
        // The expected offset goes through MsToPixel because a clamped time such as 29999 does not
        // fall on a whole pixel.
        EXPECT_EQ(beginOffset(), CutState.MsToPixel(c.expectStart));
        EXPECT_EQ(endOffset(), CutState.MsToPixel(c.expectEnd));
        ExpectRangeShown();
    }
}

// Focus moves between the fields as a user clicks them only in the active window.
void Activate(QWidget& host) {
    host.show();
    host.activateWindow();
    // A fatal assertion leaves just this function, not the test that called it, so callers wrap
    // the call in ASSERT_NO_FATAL_FAILURE to stop there too.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
}

// The time an editor's four fields show, as time text.
QString FieldsText(const TNewDateTime& e) {
    // Reads the raw texts instead of GetValue(), so a field that lacks its leading zeros, "4" for
    // "04", shows up as a difference from MsToTimeText.
    return e.HourEdit->text() + ":" + e.MinuteEdit->text() + ":" + e.SecondEdit->text() + ":" +
           e.MillisecondEdit->text();
}

// Half-typed times are clamped on the way, and that must not spoil the final range. Each case
// therefore checks the limits after every key and the exact range and field texts at the end.
TEST_F(RangeTest, TypedTimesEndAtTheTypedRange) {
    // Thirty minutes at 1 kHz: long enough for the times of a long recording.
    constexpr int64_t kDuration = 30 * 60000;
    CreatePages(kPageWidth, kPageHeight);
    AddSource(kDuration, 1000);
    ASSERT_NO_FATAL_FAILURE(Activate(parent_));
    // What is typed, field by field: "s2=04" clicks the start editor's field 2
    // (0 hours, 1 minutes, 2 seconds, 3 milliseconds), which selects its
    // text, and types "0" then "4"; "e" is the end editor; "+" and "-" stand
    // for the Up and Down keys.
    struct Case {
        const char* what;
        int64_t fromStart, fromEnd;
        const char* typed;
        int64_t expectStart, expectEnd;
    };
    // 12 min 34 s 567 ms is 720000 + 34000 + 567 = 754567, and 23 min 45 s 678 ms is 1425678. With
    // the end typed first, the "2" of "23" means 2 min, before the start at 10 min, so the end is
    // held at the start until "3" makes it 23 min. In the last case Down on 000 milliseconds stays
    // at 000 and borrows nothing from the seconds: the end is 19000, not 18999.
    const Case cases[] = {
        {"an end with a leading zero, below the old end", 0, 7000, "e2=04", 0, 4000},
        {"start then end, field after field, with leading zeros", 0, kDuration,
         "s0=00 s1=12 s2=34 s3=567 e0=00 e1=23 e2=45 e3=678", 754567, 1425678},
        {"start then end without leading zeros", 0, kDuration,
         "s0=0 s1=12 s2=34 s3=567 e0=0 e1=23 e2=45 e3=678", 754567, 1425678},
        {"the end first, then the start", 600000, kDuration,
         "e0=00 e1=23 e2=45 e3=678 s0=00 s1=12 s2=34 s3=567", 754567, 1425678},
        {"an end past the source stays at its end", 0, 7000, "e1=45", 0, kDuration},
        {"a start after the end stops 1 ms before it", 10000, 20000, "s2=45", 19999, 20000},
        {"an end before the start stops 1 ms after it", 10000, 20000, "e2=05", 10000, 10001},
        {"the Up and Down keys step a field", 10000, 20000, "s2=++ e2=- e3=-", 12000, 19000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The start goes to 0 first because the last case may have left it late: with a start of
        // 754567, an end of 7000 would be clamped to just after it. The wanted start follows once
        // the end is in place.
        Put(startEditor(), 0);
        Put(endEditor(), c.fromEnd);
        Put(startEditor(), c.fromStart);
        ASSERT_EQ(CutState.CutStartMs, c.fromStart);
        ASSERT_EQ(CutState.CutEndMs, c.fromEnd);
        // In a step such as "s2=45", character 0 picks the editor, character 1 the field, and the
        // keys begin at character 3, after the "=".
        for (const QString& step : QString::fromLatin1(c.typed).split(' ')) {
            TNewDateTime& editor = step.startsWith('s') ? startEditor() : endEditor();
            varnek::platform::Edit* fields[] = {editor.HourEdit, editor.MinuteEdit,
                                                editor.SecondEdit, editor.MillisecondEdit};
            varnek::platform::Edit* field = fields[step.at(1).digitValue()];
            QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
            // One key at a time, so that the limits below are also checked on half-typed values.
            for (const QChar key : step.mid(3)) {
                if (key == '+' || key == '-')
                    QTest::keyClick(field, key == '+' ? Qt::Key_Up : Qt::Key_Down);
                else
                    QTest::keyClicks(field, QString(key));
                // The range keeps its limits at every key.
                EXPECT_GE(CutState.CutStartMs, 0);
                EXPECT_LT(CutState.CutStartMs, CutState.CutEndMs);
                EXPECT_LE(CutState.CutEndMs, kDuration);
            }
        }
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        // A field keeps its typed text while it has the focus. Without this, "05" would still
        // stand in the end's seconds when the range is already at 10001 and the texts are
        // compared.
        QApplication::focusWidget()->clearFocus();  // the last field is left
        EXPECT_EQ(CutState.CutStartMs, c.expectStart);
        EXPECT_EQ(CutState.CutEndMs, c.expectEnd);
        EXPECT_EQ(FieldsText(startEditor()), MsToTimeText(c.expectStart));
        EXPECT_EQ(FieldsText(endEditor()), MsToTimeText(c.expectEnd));
        ExpectRangeShown();
    }
}

// The range and the field's text are corrected at different moments: the range at the key, the
// text when the focus moves on. Rewriting the text at the key would disturb someone who is still
// typing.
TEST_F(RangeTest, ACorrectedTimeShowsInTheFieldOnceItIsLeft) {
    CreatePages(kPageWidth, kPageHeight);
    AddSource(7000, 1000);
    ASSERT_NO_FATAL_FAILURE(Activate(parent_));
    TNewDateTime& end = endEditor();
    QTest::mouseClick(end.SecondEdit, Qt::LeftButton, {}, end.SecondEdit->rect().center());
    QTest::keyClicks(end.SecondEdit, "9");
    // The range is clamped at once; the field keeps what was typed.
    EXPECT_EQ(CutState.CutEndMs, 7000);
    EXPECT_EQ(end.SecondEdit->text(), "9");
    // The length comes from the clamped range, not from the 9 s still shown in the field.
    EXPECT_EQ(page().lblLength->caption(), MsToTimeText(7000));
    QTest::mouseClick(end.MillisecondEdit, Qt::LeftButton, {},
                      end.MillisecondEdit->rect().center());
    EXPECT_EQ(FieldsText(end), "00:00:07:000");
    ExpectRangeShown();
}

// A range is kept whole or replaced by the whole new source, never trimmed to fit. An end equal to
// the new duration still fits.
TEST_F(RangeTest, ANewSourceKeepsTheRangeOnlyWhenItFitsWhole) {
    CreatePages(kPageWidth, kPageHeight);
    struct Case {
        const char* what;
        int64_t start, end;
        int64_t expectStart, expectEnd;
    };
    // Each case sets the range on the 3-minute source, then adds an 8.7 s one.
    const Case cases[] = {
        {"a range past the new end: the whole new source", 12400, 180000, 0, 8700},
        {"a range that starts past the new end: the whole new source", 9000, 20000, 0, 8700},
        {"a range inside the new source is kept", 2000, 5000, 2000, 5000},
        {"a range up to the new end is kept", 1000, 8700, 1000, 8700},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The number rises in the second AddSource of the round, so both files of a case share it
        // and no name is used twice.
        AddSource(180000, 1000, QString("long%1.wav").arg(n));
        // The end goes first: the range kept from an earlier case may end at 8700, and a start of
        // 9000 put before the new end would be clamped to 8699.
        Put(endEditor(), c.end);
        Put(startEditor(), c.start);
        ASSERT_EQ(CutState.CutStartMs, c.start);
        ASSERT_EQ(CutState.CutEndMs, c.end);
        AddSource(8700, 1000, QString("short%1.wav").arg(n++));
        EXPECT_EQ(CutState.CutStartMs, c.expectStart);
        EXPECT_EQ(CutState.CutEndMs, c.expectEnd);
        ExpectRangeShown();
    }
}

TEST_F(RangeTest, DraggedMarkersNeverCrossNorLeaveTheTrack) {
    CreatePages(kPageWidth, kPageHeight);
    AddSource(63200);
    TfrmStep1& p = page();
    Put(endEditor(), 40000);
    Put(startEditor(), 20000);

    struct Case {
        const char* what;
        bool begin;
        int dx;
        int expectBeginOffset, expectEndOffset;
    };
    // The cases build on each other, each starting where the last one left the markers. From
    // offsets 200 and 400, the start is pulled towards 500 and stops at 399; the end is then
    // pulled towards 100 and stays at 400.
    const Case cases[] = {
        {"the start onto the end stops one pixel left of it", true, 300, 399, 400},
        {"the end onto the start stops one pixel right of it", false, -300, 399, 400},
        {"the end past the right end of the track stops there", false, 900, 399, 632},
        {"the start past the left end of the track stops there", true, -900, 0, 632},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Drag(c.begin ? p.imgBegin : p.imgEnd, c.dx, 6);
        EXPECT_EQ(beginOffset(), c.expectBeginOffset);
        EXPECT_EQ(endOffset(), c.expectEndOffset);
        EXPECT_EQ(CutState.CutStartMs, c.expectBeginOffset * 100);
        EXPECT_EQ(CutState.CutEndMs, c.expectEndOffset * 100);
        ExpectRangeShown();
        ExpectViewOnScreenUpToDate();
    }
    EXPECT_FALSE(p.MarkerDragging);
}

// A pixel here is worth about 0.47 ms, so markers one pixel apart can round to the same
// millisecond. The times must then still differ by 1, although the markers cannot show it.
TEST_F(RangeTest, MarkersOnePixelApartOnAShortSourceStillLeaveOneMillisecond) {
    // 300 ms on 632 pixels: neighbouring pixels often stand for the same time.
    CreatePages(kPageWidth, kPageHeight);
    AddSource(300);
    TfrmStep1& p = page();
    for (int target = 10; target < 600; target += 37) {
        SCOPED_TRACE(target);
        // Puts the end marker at target + 1, so the start marker dragged onto it comes to rest at
        // target. The 900 pixels of the next drags exceed the 632 of the track, so they reach
        // their limit from anywhere.
        Drag(p.imgEnd, target - endOffset() + 1);
        Drag(p.imgBegin, 900);  // onto the end marker
        EXPECT_EQ(beginOffset() + 1, endOffset());
        EXPECT_GE(CutState.CutEndMs, CutState.CutStartMs + 1);
        // The editor must show the time after the 1 ms correction, not the one read from the
        // marker's pixel.
        EXPECT_EQ(startEditor().GetValue(), CutState.CutStartMs);
        EXPECT_EQ(p.lblLength->caption(), MsToTimeText(CutState.CutEndMs - CutState.CutStartMs));
        Drag(p.imgEnd, -900);  // onto the start marker
        EXPECT_EQ(beginOffset() + 1, endOffset());
        EXPECT_GE(CutState.CutEndMs, CutState.CutStartMs + 1);
        EXPECT_EQ(endEditor().GetValue(), CutState.CutEndMs);
        // Takes the start back to the left end, so that each round begins alike.
        Drag(p.imgBegin, -900);
    }
}

TEST_F(RangeTest, MarkersCannotBeDraggedWithoutASource) {
    CreatePages(kPageWidth, kPageHeight);
    TfrmStep1& p = page();
    const QPoint begin = p.imgBegin->pos();
    const QPoint end = p.imgEnd->pos();
    Drag(p.imgBegin, 50);
    Drag(p.imgEnd, -50);
    EXPECT_EQ(p.imgBegin->pos(), begin);
    EXPECT_EQ(p.imgEnd->pos(), end);
    EXPECT_EQ(p.imgBegin->x(), p.MarkerMinLeft);
    EXPECT_EQ(p.imgEnd->x(), p.MarkerMaxLeft);
    EXPECT_FALSE(p.MarkerDragging);
}

TEST_F(RangeTest, MarkerPicturesFollowTheMouse) {
    CreatePages(kPageWidth, kPageHeight);
    AddSource(63200);
    TfrmStep1& p = page();
    const QString video = CutState.VideoImageDir;
    // Compares images, since QPixmap has no comparison of its own pixels.
    auto picture = [&](const char* file) {
        QPixmap pm;
        EXPECT_TRUE(pm.load(video + QString::fromLatin1(file)));
        return pm.toImage();
    };
    for (varnek::platform::Image* marker : {p.imgBegin, p.imgEnd}) {
        SCOPED_TRACE(marker->objectName().toStdString());
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(marker, &enter);
        EXPECT_EQ(marker->picture().toImage(), picture("Cut_btnCut_On.png"));
        QTest::mousePress(marker, Qt::LeftButton, {}, QPoint(2, 2));
        EXPECT_EQ(marker->picture().toImage(), picture("Cut_btnCut_Down.png"));
        // The pointer is still over the marker after the release, and the pressed picture stays
        // until the leave event.
        QTest::mouseRelease(marker, Qt::LeftButton, {}, QPoint(2, 2));
        EXPECT_EQ(marker->picture().toImage(), picture("Cut_btnCut_Down.png"));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(marker, &leave);
        EXPECT_EQ(marker->picture().toImage(), picture("Cut_btnCut_Normal.png"));
    }
}

// A typed time moves the player to that position without starting it, so the engine's state stays
// stopped throughout.
TEST_F(RangeTest, AChangedStartOrEndPreviewsThereWhileStopped) {
    CreatePages(kPageWidth, kPageHeight);
    AddSource(63200);
    const int32_t h = CutState.PlayerHandle;
    Type(startEditor().SecondEdit, "12");
    EXPECT_EQ(VideoPlayer_GetCurrentTime_InMillisecond(h), 12000);
    EXPECT_EQ(VideoPlayer_QueryState(), kPlayerStopped);
    Type(endEditor().SecondEdit, "45");  // 01:45.200 is past the source
    EXPECT_EQ(CutState.CutEndMs, 63200);
    // The player goes to the clamped end, not to the typed 105200.
    EXPECT_EQ(VideoPlayer_GetCurrentTime_InMillisecond(h), 63200);
    // A drag while stopped leaves the player alone.
    Drag(page().imgBegin, 20);
    EXPECT_EQ(VideoPlayer_GetCurrentTime_InMillisecond(h), 63200);
    EXPECT_EQ(VideoPlayer_QueryState(), kPlayerStopped);
}

// The times are the fixed quantity and the pixels are derived from them. Were the times read back
// from the rounded marker positions, three resizes could shift them; they must stay exactly 10000
// and 40000.
TEST_F(RangeTest, AResizeKeepsTheTimesAndPutsTheMarkersOnThemAtTheNewWidth) {
    CreatePages(kPageWidth, kPageHeight);
    AddSource(63200);
    Put(endEditor(), 40000);
    Put(startEditor(), 10000);
    for (const auto& [w, h] : {std::pair{1280, 800}, std::pair{720, 550}, std::pair{672, 550}}) {
        SCOPED_TRACE(w);
        Resize(w, h);
        TfrmStep1& p = page();
        // The track is 40 pixels narrower than the page, so the last size gives 632 pixels and
        // offsets 100 and 400 again.
        ASSERT_EQ(p.imgBack->width(), w - 40);
        EXPECT_DOUBLE_EQ(CutState.TrackScale, 63.2 / (w - 40));
        EXPECT_EQ(CutState.CutStartMs, 10000);
        EXPECT_EQ(CutState.CutEndMs, 40000);
        EXPECT_EQ(beginOffset(), CutState.MsToPixel(10000));
        EXPECT_EQ(endOffset(), CutState.MsToPixel(40000));
        // With equal widths, a pixel offset stands for the same time on the track and in the
        // waveform.
        EXPECT_EQ(p.MMWaveEditX->width(), p.imgBack->width());
        ExpectRangeShown();
    }
}

}  // namespace
