#pragma once
// A skinned listview: a platform listview drawn through a named skin section.

#include "varnek/platform/ListView.h"
#include "varnek/skin/Skinned.h"

namespace varnek::skin {

using SkinListView = Skinned<varnek::platform::ListView>;

}  // namespace varnek::skin
