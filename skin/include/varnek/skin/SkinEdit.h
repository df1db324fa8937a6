#pragma once
// A skinned edit: a platform edit drawn through a named skin section.

#include "varnek/platform/Edit.h"
#include "varnek/skin/Skinned.h"

namespace varnek::skin {

using SkinEdit = Skinned<varnek::platform::Edit>;

}  // namespace varnek::skin
