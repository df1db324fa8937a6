// Fixtures of the varnek-cut tests: generated sources, a test's own folder with its source, the
// outputs found in a folder, and the --json report read back with an independent JSON parser.
#pragma once

#include <gtest/gtest.h>

#include <QJsonObject>
#include <filesystem>
#include <string>
#include <vector>

#include "MediaTools.h"

namespace varnek::cut::test {

namespace fs = std::filesystem;
using qoravtool::test::TempFolder;

// A stereo 44.1 kHz source of two tones, encoded with the codec's arguments.
void makeToneSource(const fs::path& path, double seconds, const std::vector<std::string>& codec);

// ffmpeg's input arguments for two tones and a chirp over a noise floor, as a recording has
// them: stereo, 44.1 kHz.
std::vector<std::string> voicesOverNoise(double seconds);

// A test's own folder (named after `folder`) with an empty "out" folder and an MP3 source of
// two tones in it, named `source`. The source is generated once per program for all the tests
// that ask for the same name and length, and copied into each test's folder, or linked there
// for the tests that never write it.
class SourceFolderTest : public ::testing::Test {
protected:
    enum class Place { Copy, Link };
    SourceFolderTest(const std::string& folder, std::string source, double seconds, Place place)
        : folder_(folder), source_(std::move(source)), seconds_(seconds), place_(place) {}
    void SetUp() override;

    TempFolder folder_;

private:
    std::string source_;
    double seconds_;
    Place place_;
};

// Every line of a --json report as an object; a line that is not one fails the test.
std::vector<QJsonObject> jsonLines(const std::string& out);

// The regular files below folder, as paths relative to it, sorted.
std::vector<std::string> filesIn(const fs::path& folder);

std::string fileText(const fs::path& path);
void writeText(const fs::path& path, const std::string& text);

}  // namespace varnek::cut::test
