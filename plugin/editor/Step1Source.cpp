// TfrmStep1: adding a source (the analysis dialog, then the waveform and the
// player), choosing the output file, showing it in the file manager, and the
// start of the cut.
#include "editor/Step1.h"
#include "varnek/platform/Timer.h"

void TfrmStep1::btnAddFileClick() {}
void TfrmStep1::btnBrowseClick() {}
void TfrmStep1::btnFindTargetClick() {}
void TfrmStep1::btnStartClick() {}

void TfrmStep1::Timer_ConvertResultTimer() { Timer_ConvertResult->setEnabled(false); }
