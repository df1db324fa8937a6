// Faults around a running cut, through the job page: the disk full, the
// output folder removed, the source cut short after loading, Stop at random
// moments. None may leave an output behind, damage a target that was there,
// or report success.
#include <sys/mount.h>

#include <QDir>
#include <QFile>
#include <random>

#include "CutFolderFixture.h"
#include "job/TimeSlotText.h"
#include "varnek/skin/SkinGauge.h"

namespace mt = qoravtool::test;

namespace {

// A small tmpfs mounted for the lifetime of the object (root only).
class SmallDisk {
public:
    SmallDisk(const QString& path, const char* size) : path_(path) {
        QDir().mkpath(path);
        const QByteArray options = QByteArray("size=") + size;
        mounted_ = ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0,
                           options.constData()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }

private:
    QString path_;
    bool mounted_ = false;
};

class FaultTest : public CutFolderFixture {
protected:
    FaultTest() : CutFolderFixture("cutfault") {}

    QString MakeWav(double seconds, const std::string& name = "src.wav") {
        return MakeSource(name, seconds, {"-c:a", "pcm_s16le"});
    }

    std::vector<QString> FailedRows(int64_t startMs, int64_t endMs) {
        return {Info("strStartCut") + " | ",
                TimeSlotText(startMs, endMs) + " | " + Info("strFailed"),
                Info("strCutFail") + " | "};
    }
};

TEST_F(FaultTest, ADiskFullDuringACutFailsAndKeepsTheTarget) {
    SmallDisk disk(Path("small"), "256k");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    const QString source = MakeWav(10);  // 1.7 MB: more than the disk holds
    const QString target = Path("small/cut.wav");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, 't'));
    }
    const QByteArray before = Checksum(target);
    StartJob(source, target, 0, 9000);
    ASSERT_TRUE(FinishJob());
    EXPECT_EQ(resultText_, Info("strCutFail"));
    EXPECT_EQ(Rows(), FailedRows(0, 9000));
    EXPECT_EQ(frmStep2->pbTotal->progress(), 0);
    EXPECT_EQ(Checksum(target), before);
    EXPECT_EQ(QDir(Path("small")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{"cut.wav"});
}

TEST_F(FaultTest, TheOutputFolderRemovedDuringACutFails) {
    const QString source = MakeWav(3);
    ASSERT_TRUE(QDir().mkpath(Path("out")));
    const QString output = Path("out/cut.wav");
    engine_gate::Close();
    StartJob(source, output, 500, 2500);
    ASSERT_TRUE(WaitFor(engine_gate::Held));
    ASSERT_TRUE(QDir().rmdir(Path("out")));
    engine_gate::Open();
    ASSERT_TRUE(FinishJob());
    EXPECT_EQ(resultText_, Info("strCutFail"));
    EXPECT_EQ(Rows(), FailedRows(500, 2500));
    EXPECT_FALSE(QFile::exists(Path("out")));
}

TEST_F(FaultTest, ASourceCutShortAfterLoadingFails) {
    const QString source = MakeWav(3);
    const QByteArray header = [&] {
        QFile f(source);
        return f.open(QIODevice::ReadOnly) ? f.read(44) : QByteArray();
    }();
    // Only the header is left of it when the cut starts.
    ASSERT_TRUE(QFile::resize(source, 44));
    StartJob(source, Path("short.wav"), 500, 2500);
    ASSERT_TRUE(FinishJob());
    EXPECT_EQ(resultText_, Info("strCutFail"));
    EXPECT_FALSE(QFile::exists(Path("short.wav")));
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), header);  // the source is left as it was found
}

TEST_F(FaultTest, StopAtRandomMomentsLeavesNoOutput) {
    const QString source = MakeWav(60);
    const QString output = Path("random.wav");
    std::mt19937 random(12);  // fixed seed: the same moments in every run
    std::uniform_int_distribution<int> delayMs(0, 80);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        if (i > 0) frmStep2->hide();
        // The click comes from a timer, so that it lands wherever the page is
        // then, also inside the handlers that dispatch events.
        bool armed = false;
        bool clicked = false;
        bool stoppable = false;  // Stop was still offered: the cut had not ended
        const int delay = delayMs(random);
        QTimer arm;
        arm.setInterval(1);
        QObject::connect(&arm, &QTimer::timeout, [&] {
            if (armed || CutState.JobRunning == kFlagFalse) return;
            armed = true;
            QTimer::singleShot(delay, &arm, [&] {
                script_ = {varnek::platform::MessageAnswer::Yes};
                stoppable = frmStep2->btnStop->isEnabled();
                frmStep2->btnStop->click();
                clicked = true;
            });
        });
        arm.start();
        StartJob(source, output, 1000, 59000);
        ASSERT_TRUE(FinishJob());
        EXPECT_TRUE(clicked);
        script_.clear();
        if (!stoppable) {
            // The click came after the cut's end, in the wait before its result:
            // nothing was left to stop, and the cut stands.
            EXPECT_EQ(resultText_, Info("strCutSuccess"));
            EXPECT_TRUE(QFile::exists(output));
            ASSERT_TRUE(QFile::remove(output));
            continue;
        }
        EXPECT_EQ(resultText_, Info("strAbortSuccess"));
        EXPECT_EQ(frmStep2->pbTotal->progress(), 0);
        EXPECT_FALSE(QFile::exists(output));
        EXPECT_EQ(folder_.names(), std::vector<std::string>{"src.wav"});
    }
}

}  // namespace
