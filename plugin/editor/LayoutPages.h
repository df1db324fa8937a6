#pragma once
// The layout of both pages for their current size: the editor page frmStep1
// (with its control bar, TfrmStep1::LayoutCutBar) and the job page frmStep2
// (TfrmStep2::LayoutPage).
// Runs at the editor's first show and at every size change from the host; it
// reads only current sizes and positions, so running it twice with the same
// size gives the same result. Does nothing without frmStep1; lays out only
// the editor without frmStep2. UI thread only.

void LayoutPages();

// The time editors are 20 pixels high and centred on their labels. At their
// creation they stand 3 pixels after their label; every re-layout puts them
// 6 pixels after it.
inline constexpr int kTimeEditorHeight = 20;
inline constexpr int kEditorGapAtCreation = 3;
inline constexpr int kEditorGapInLayout = 6;
