#pragma once
// A skinned gauge: a platform gauge drawn through a named skin section.

#include "varnek/platform/Gauge.h"
#include "varnek/skin/Skinned.h"

namespace varnek::skin {

using SkinGauge = Skinned<varnek::platform::Gauge>;

}  // namespace varnek::skin
