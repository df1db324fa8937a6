#pragma once
// Shared services of the plug-in: time text, localized text, folders and
// paths, pop-up placement.

#include "common/Folders.h"
#include "common/LangText.h"
#include "common/Popup.h"
#include "common/TimeText.h"
