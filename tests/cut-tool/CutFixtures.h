// Fixtures of the varnek-cut tests: generated sources, the outputs found in a folder, and the
// --json report read back with an independent JSON parser.
#pragma once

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

// Every line of a --json report as an object; a line that is not one fails the test.
std::vector<QJsonObject> jsonLines(const std::string& out);

// The regular files below folder, as paths relative to it, sorted.
std::vector<std::string> filesIn(const fs::path& folder);

std::string fileText(const fs::path& path);
void writeText(const fs::path& path, const std::string& text);

}  // namespace varnek::cut::test
