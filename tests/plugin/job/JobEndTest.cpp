// The end of a job as the user meets it: a stop question still open when the
// cut ends, Enter in the result dialog, and the dialogs' titles readable on
// their artwork.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <map>

#include "EngineGate.h"
#include "JobFixture.h"
#include "MediaTools.h"
#include "loading/LoadFiles.h"
#include "varnek/platform/Image.h"

namespace mt = qoravtool::test;
namespace vp = varnek::platform;

namespace {

// A question stays open, as a real message box does, until the page closes
// it; then it returns `answer` (a Yes that comes too late). `onAsked` runs
// once the question is open.
class OpenQuestions : public ScriptedDialogs {
public:
    using ScriptedDialogs::ScriptedDialogs;  // its file dialogs
    std::function<void()> onAsked;
    vp::MessageAnswer answer = vp::MessageAnswer::Yes;
    int asked = 0;
    int closed = 0;
    QWidget* closedOwner = nullptr;
    bool open = false;

    vp::MessageAnswer messageBox(QWidget*, const QString&, const QString&, vp::MessageIcon,
                                 vp::MessageButtons) override {
        ++asked;
        open = true;
        QEventLoop loop;
        loop_ = &loop;
        if (onAsked) QTimer::singleShot(0, &loop, onAsked);
        // A question nobody closes fails the test instead of hanging it.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        loop_ = nullptr;
        open = false;
        return answer;
    }
    void closeMessageBoxes(QWidget* owner) override {
        ++closed;
        closedOwner = owner;
        open = false;  // hidden now; its call returns once the page's handlers have run
        if (loop_ != nullptr) loop_->quit();
    }

private:
    QEventLoop* loop_ = nullptr;
};

class JobEndTest : public JobFixture {
protected:
    void SetUp() override {
        JobFixture::SetUp();
        engine_gate::Open();
        ASSERT_NO_FATAL_FAILURE(CreatePages());
        const mt::fs::path src = folder_ / "src.wav";
        std::vector<std::string> args = mt::toneInput(4);
        args.insert(args.end(), {"-c:a", "pcm_s16le"});
        ASSERT_TRUE(mt::makeMedia(src, args));
        source_ = QString::fromStdString(src.string());
        output_ = QString::fromStdString((folder_ / "cut.wav").string());
    }
    void TearDown() override {
        engine_gate::Open();
        JobFixture::TearDown();
    }

    mt::TempFolder folder_{"jobend"};
    QString source_;
    QString output_;
};

TEST_F(JobEndTest, AQuestionStillOpenWhenTheCutEndsIsClosedAndItsAnswerIgnored) {
    const struct {
        const char* what;
        std::function<void()> ask;
    } cases[] = {
        {"Stop", [] { frmStep2->btnStop->click(); }},
        {"the host's close", [] { EXPECT_FALSE(frmStep2->QueryClose()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto owned = std::make_unique<OpenQuestions>(&script_, &asked_, &openAnswer_, &saveAnswer_);
        OpenQuestions& questions = *owned;
        vp::setDialogService(std::move(owned));
        bool questionOpenAtResult = true;
        onResultDialog = [&](TfrmConvertResult* d) {
            questionOpenAtResult = questions.open;
            d->btnOk->click();
        };
        engine_gate::Close();
        frmStep2->hide();
        StartJob(source_, output_, 500, 2500);
        ASSERT_TRUE(WaitFor(engine_gate::Held));
        // The cut goes on while the question is open, and ends first.
        questions.onAsked = [] { engine_gate::Open(); };
        const int shown = dialogsShown_;
        c.ask();  // returns once the question has returned
        EXPECT_EQ(questions.asked, 1);
        EXPECT_EQ(questions.closed, 1);
        EXPECT_EQ(questions.closedOwner, frmStep2);
        EXPECT_EQ(dialogsShown_, shown + 1);
        EXPECT_FALSE(questionOpenAtResult);  // closed before the result came up
        // The late Yes stopped nothing: the cut stands, and nothing closes.
        EXPECT_EQ(resultText_, Info("strCutSuccess"));
        EXPECT_TRUE(QFile::exists(output_));
        EXPECT_FALSE(CutState.AbortFlag);
        EXPECT_EQ(CutState.CloseAfterAbort, kFlagFalse);
        EXPECT_EQ(closeWatch_.closes, 0);
        EXPECT_TRUE(frmStep2->btnReturn->isVisible());
        const std::vector<QString> rows = Rows();
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_TRUE(rows[1].endsWith(Info("strSuccess")));
        // After the end a question has nothing left to stop: none is asked.
        frmStep2->btnStop->click();
        EXPECT_TRUE(frmStep2->QueryClose());
        EXPECT_EQ(questions.asked, 1);
        ASSERT_TRUE(QFile::remove(output_));
        onResultDialog = nullptr;
    }
}

TEST_F(JobEndTest, EnterPressesOkInTheResultDialog) {
    onResultDialog = [](TfrmConvertResult* d) {
        QWidget* focus = d->focusWidget();
        EXPECT_EQ(focus, d->btnOk);
        QTest::keyClick(focus != nullptr ? focus : d, Qt::Key_Return);
    };
    StartJob(source_, output_, 500, 2500);
    ASSERT_TRUE(FinishJob());
    EXPECT_EQ(resultText_, Info("strCutSuccess"));
    EXPECT_EQ(ShownResultDialog(), nullptr);
}

// WCAG's relative luminance and contrast ratio.
double Luminance(QRgb c) {
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}
double Contrast(QRgb a, QRgb b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The lowest contrast of the title's colour on the artwork behind the title,
// and on the colour the drawn dialog shows most there (its background).
void ExpectReadableTitle(QWidget& dialog, vp::Image& artwork, vp::Label& title) {
    const QRgb text = title.palette().color(QPalette::WindowText).rgb();
    EXPECT_EQ(text & 0xFFFFFF, 0x0076D2u);
    const QImage picture = artwork.picture().toImage();
    ASSERT_FALSE(picture.isNull());
    const QRect behind = title.geometry().translated(-artwork.pos());
    ASSERT_TRUE(picture.rect().contains(behind));
    double lowest = 1e9;
    for (int y = behind.top(); y <= behind.bottom(); ++y)
        for (int x = behind.left(); x <= behind.right(); ++x)
            lowest = std::min(lowest, Contrast(text, picture.pixel(x, y)));
    EXPECT_GE(lowest, 4.5);
    std::printf("%s: title on the artwork, lowest contrast %.2f:1\n",
                qPrintable(dialog.objectName()), lowest);

    const QImage drawn = dialog.grab(title.geometry()).toImage();
    std::map<QRgb, int> counts;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) ++counts[drawn.pixel(x, y) & 0xFFFFFF];
    const QRgb background = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                                return a.second < b.second;
                            })->first;
    EXPECT_GE(Contrast(text, background), 4.5);
    // The title is drawn in its colour.
    EXPECT_GT(counts[text & 0xFFFFFF], 0);
}

TEST_F(JobEndTest, TheDialogTitlesReadOnTheirArtwork) {
    {
        TfrmConvertResult result(frmStep1);
        result.lblTitle->setCaption(LangText("frmConvertResult", "Title"));
        SCOPED_TRACE("result dialog");
        ExpectReadableTitle(result, *result.Image1, *result.lblTitle);
    }
    TfrmLoadFiles analysis;
    analysis.Image2->loadFromFile(CutState.CommonImageDir + "LoadFile.png");
    SCOPED_TRACE("analysis dialog");
    ExpectReadableTitle(analysis, *analysis.Image2, *analysis.lbAnalyze);
}

}  // namespace
