// TfrmStep1: the waveform view. Loading the preview into MMWaveEditX, fitting
// it to the view's width, and drawing the range as the view's selection.
#include "editor/Step1.h"

void TfrmStep1::LoadWaveform(bool) {}
void TfrmStep1::AdjustWidth() {}
void TfrmStep1::SetSelectedRect(int32_t, int32_t) {}
void TfrmStep1::LayoutCutBarReloadWaveform() { LoadWaveform(false); }
