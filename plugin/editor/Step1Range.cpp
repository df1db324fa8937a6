// TfrmStep1: range selection. The begin and end markers on the track, the
// change reports of the two time editors, and the range put back on the
// track after a re-layout.
#include "editor/Step1.h"

namespace vp = varnek::platform;

void TfrmStep1::imgBeginMouseDown(vp::Image*, Qt::MouseButton, int, int) {}
void TfrmStep1::imgBeginMouseEnter(vp::Image*) {}
void TfrmStep1::imgBeginMouseLeave(vp::Image*) {}
void TfrmStep1::imgBeginMouseMove(Qt::MouseButtons, int, int) {}
void TfrmStep1::imgBeginMouseUp(Qt::MouseButton, int, int) {}
void TfrmStep1::imgEndMouseMove(Qt::MouseButtons, int, int) {}
void TfrmStep1::imgEndMouseUp(Qt::MouseButton, int, int) {}
void TfrmStep1::LayoutCutBarReapplyRange() {}

void StartTimeChanged(int64_t) {}
void EndTimeChanged(int64_t) {}
