// varnek-cut: cuts ranges of an audio file without re-encoding them, or writes its preview WAV,
// through the conversion engine libQorAVTool.so.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "CutCommand.h"
#include "run/EngineLogRelay.h"
#include "run/StopSignals.h"

int main(int argc, char** argv) {
    using namespace varnek::cut;
    // Before any thread exists, so that every thread inherits the blocked stop signals.
    StopSignals signals;
    // A closed reader of --json must not end the process in the middle of a cut.
    std::signal(SIGPIPE, SIG_IGN);

    const CommandLineResult parsed =
        parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.options.help) {
        std::fputs(usageText().c_str(), stdout);
        return kExitDone;
    }
    if (!parsed.error.empty()) {
        printMessage(parsed.error);
        std::fputs("Try 'varnek-cut --help'.\n", stderr);
        return kExitUsage;
    }
    // Before the first engine call: the engine reads its log switch once.
    EngineLogRelay relay;
    return runCutCommand(parsed.options, signals, relay);
}
