// Which plan a cut by stream copy follows: a direct cut where the source's layout allows one,
// else the exact cut of its format, else the plain copy.
#pragma once

#include <memory>

#include "formats/CopyPlan.h"

namespace qoravtool {

class InputMedia;
class RunControl;
struct ConversionSettings;
struct SourceInfo;

// muxer: the output's, the source's own container (null when there is none). Everything must
// outlive the plan.
std::unique_ptr<CopyPlan> chooseCopyPlan(InputMedia& input, const SourceInfo& source,
                                         const ConversionSettings& settings,
                                         const AVOutputFormat* muxer, RunControl& control);

}  // namespace qoravtool
