/*
 * Builds the media and folders the cut tests work on, and reads back what a run leaves. SetUp()
 * encodes a tone source through makeToneSource() once for each name and length, then puts a copy
 * or a symlink of it beside an empty "out". After a run, jsonLines() and filesIn() turn the report
 * and the folder into values to compare.
 */
#include "CutFixtures.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <utility>

namespace varnek::cut::test {

void makeToneSource(const fs::path& path, double seconds, const std::vector<std::string>& codec) {
    std::vector<std::string> args = qoravtool::test::toneInput(seconds);
    args.insert(args.end(), codec.begin(), codec.end());
    // A fatal failure only returns from this function, so a caller that must stop as well wraps
    // the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(qoravtool::test::makeMedia(path, args)) << path;
}

std::vector<std::string> voicesOverNoise(double seconds) {
    std::vector<std::string> args = qoravtool::test::toneInput(seconds);
    // Input 0 is the tones and input 1 the noise; normalize=0 adds them without scaling either
    // down.
    args.insert(
        args.end(),
        {"-f", "lavfi", "-i", "anoisesrc=a=0.01:c=pink:d=" + std::to_string(seconds),
         "-filter_complex", "[0][1]amix=inputs=2:normalize=0,aformat=channel_layouts=stereo"});
    return args;
}

void SourceFolderTest::SetUp() {
    // Made at the first use and removed with the program.
    static std::map<std::pair<std::string, double>, std::unique_ptr<TempFolder>> made;
    // A key seen for the first time yields a null pointer, which marks a source not made yet.
    std::unique_ptr<TempFolder>& sources = made[{source_, seconds_}];
    if (!sources) {
        sources = std::make_unique<TempFolder>("cut-sources");
        ASSERT_NO_FATAL_FAILURE(
            makeToneSource(*sources / source_, seconds_, {"-c:a", "libmp3lame"}));
    }
    fs::create_directory(folder_ / "out");
    if (place_ == Place::Copy)
        fs::copy_file(*sources / source_, folder_ / source_);
    else
        fs::create_symlink(*sources / source_, folder_ / source_);
}

std::vector<QJsonObject> jsonLines(const std::string& out) {
    std::vector<QJsonObject> objects;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
        EXPECT_TRUE(doc.isObject()) << line;
        // A broken line still adds an object, so the count matches the lines read.
        objects.push_back(doc.object());
    }
    return objects;
}

std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), folder).string());
    // Directory iteration has no fixed order, so comparisons need the sort.
    std::sort(files.begin(), files.end());
    return files;
}

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace varnek::cut::test
