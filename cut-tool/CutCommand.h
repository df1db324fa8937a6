// What varnek-cut does with a good command line: analyse the source, plan every output, refuse
// what cannot be written before anything is, run the cuts and report them.
#pragma once

#include "CommandLine.h"
#include "run/EngineLogRelay.h"
#include "run/StopSignals.h"

namespace varnek::cut {

// Exit statuses.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitStopped = 130;

// Runs the command; the exit status. relay gives the engine's reasons and the real stderr.
int runCutCommand(const CutOptions& options, StopSignals& signals, EngineLogRelay& relay);

}  // namespace varnek::cut
