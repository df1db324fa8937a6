// Measures the resident memory of one process that makes many preview conversions (format 40),
// as a desktop session that adds file after file does: generated 3-minute music-like sources
// of five formats are converted in turn, and the resident memory after each conversion is
// compared with the one after the 10th.
//
//   qoravtool-preview-memory-bench [folder] [conversions]
//       (default /tmp/qoravtool-preview-memory-bench, 100 conversions; sources are kept)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSources.h"
#include "qoravtool/EngineHandle.h"
#include "qoravtool/QorAVTool.h"

namespace {

namespace fs = std::filesystem;
constexpr int kSourceSeconds = 180;
// With the five formats taken in turn, ten conversions are two full rounds, so each format has
// already run twice when the reference is taken.
constexpr int kReferenceConversion = 10;

// The first two fields of statm are the total and the resident size, both in pages; only the
// second is used. With 4096-byte pages, 25600 resident pages give 100.0 MB.
double residentMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

bool convert(const fs::path& source, const fs::path& target) {
    const qoravtool::EngineHandle h;
    return AV_SetInputpath(h.get(), source.c_str()) &&
           AV_SetOutputFormatEx(h.get(), AV_FORMAT_WAV) &&
           AV_SetAudioAttr(h.get(), qoravtool::audioAttr("pcm_s16le", 2, 44100)) &&
           AV_SetOutputPath(h.get(), target.c_str()) && AV_Convert(h.get());
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder =
        argc > 1 ? fs::path(argv[1]) : fs::path("/tmp/qoravtool-preview-memory-bench");
    // Text that is not a number reads as 0 and is raised to 10, so the loop reaches the reference
    // conversion.
    const int conversions = argc > 2 ? std::max(kReferenceConversion, std::atoi(argv[2])) : 100;
    fs::create_directories(folder);
    const std::vector<qoravtool::bench::SourceKind> kinds = qoravtool::bench::previewSources();
    for (const auto& kind : kinds) {
        if (!qoravtool::bench::makeSource(folder / kind.file, kind, kSourceSeconds)) {
            std::fprintf(stderr, "cannot make %s\n", kind.file);
            return 1;
        }
    }

    const fs::path target = folder / "preview.wav";
    // Read after the sources exist, so memory kept from making them counts as present before the
    // first conversion.
    const double before = residentMb();
    double reference = 0;
    double peak = 0;
    std::printf("resident memory before the first conversion: %.1f MB\n", before);
    std::printf("%6s %-7s %12s %14s\n", "run", "format", "resident MB", "since 10th MB");
    for (int i = 1; i <= conversions; ++i) {
        // i starts at 1: with five kinds, runs 1 and 6 both take the first.
        const auto& kind = kinds[static_cast<size_t>(i - 1) % kinds.size()];
        if (!convert(folder / kind.file, target)) {
            std::fprintf(stderr, "conversion %d of %s failed\n", i, kind.file);
            return 1;
        }
        const double now = residentMb();
        if (i == kReferenceConversion) reference = now;
        // The peak takes in every later run, also those whose row is not printed.
        if (i > kReferenceConversion) peak = std::max(peak, now);
        if (i <= kReferenceConversion)
            std::printf("%6d %-7s %12.1f\n", i, kind.name, now);
        else if (i % 10 == 0)
            std::printf("%6d %-7s %12.1f %14.1f\n", i, kind.name, now, now - reference);
        std::fflush(stdout);
    }
    fs::remove(target);
    // Memory is read afresh here, so the end figure can differ slightly from the last row.
    std::printf("\ngrowth after the 10th conversion: %.1f MB at the end, %.1f MB at most\n",
                residentMb() - reference, peak - reference);
    return 0;
}
