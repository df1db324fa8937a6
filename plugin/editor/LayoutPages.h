#pragma once
// The layout of both pages for their current size: the editor page frmStep1
// (with its control bar, TfrmStep1::LayoutCutBar) and the job page frmStep2.
// Runs at the editor's first show and at every size change from the host; it
// reads only current sizes and positions, so running it twice with the same
// size gives the same result. Does nothing without frmStep1; lays out only
// the editor without frmStep2. UI thread only.

void LayoutPages();
