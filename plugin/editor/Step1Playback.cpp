// TfrmStep1: preview playback. The player engine on the preview file: its
// opening and closing, Play, Pause and Stop, the play timer and the slider.
#include "editor/Step1.h"

void TfrmStep1::InitPlayer() {}
void TfrmStep1::OpenPreview() {}
bool TfrmStep1::ClosePreview() { return true; }
void TfrmStep1::btnPlayClick() {}
void TfrmStep1::btnPauseClick() {}
void TfrmStep1::btnStopClick() {}
void TfrmStep1::Timer_PlayTimer() {}
void TfrmStep1::imgSlipMouseDown(Qt::MouseButton, int, int) {}
void TfrmStep1::imgSlipMouseEnter() {}
void TfrmStep1::imgSlipMouseLeave() {}
void TfrmStep1::imgSlipMouseMove(Qt::MouseButtons, int, int) {}
void TfrmStep1::imgSlipMouseUp(Qt::MouseButton, int, int) {}
