#pragma once
// The fixture of the cut-job tests on the real engine: the pages created, the engine gate open
// at the start and at the end of every test, a temporary folder, sources of two voices made
// there with the ffmpeg command line, and file checksums to tell a target untouched.

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>
#include <string>
#include <vector>

#include "EngineGate.h"
#include "JobFixture.h"
#include "MediaTools.h"

class CutFolderFixture : public JobFixture {
protected:
    explicit CutFolderFixture(const std::string& folder) : folder_(folder) {}

    void SetUp() override {
        JobFixture::SetUp();
        engine_gate::Open();
        ASSERT_NO_FATAL_FAILURE(CreatePages());
    }
    void TearDown() override {
        engine_gate::Open();
        JobFixture::TearDown();
    }

    // The file `name` in the folder.
    QString Path(const std::string& name) const {
        return QString::fromStdString((folder_ / name).string());
    }
    // `name` in the folder: `seconds` of two voices, encoded with ffmpeg's options `encoder`.
    QString MakeSource(const std::string& name, double seconds,
                       const std::vector<std::string>& encoder) {
        const qoravtool::test::fs::path out = folder_ / name;
        std::vector<std::string> args = qoravtool::test::toneInput(seconds);
        args.insert(args.end(), encoder.begin(), encoder.end());
        EXPECT_TRUE(qoravtool::test::makeMedia(out, args)) << out;
        return Path(name);
    }
    static QByteArray Checksum(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }

    qoravtool::test::TempFolder folder_;
};
