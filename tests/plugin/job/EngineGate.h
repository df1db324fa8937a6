#pragma once
// A gate in front of the conversion engine's AV_Convert, for tests that must
// act while a cut runs. This test program defines AV_Convert and AV_Stop
// itself; the plug-in's calls reach these, which call the engine's own.
// While the gate is closed, a conversion waits before it starts; AV_Stop or
// Open() lets it go on, and an engine stopped first returns 0 at once.
// Any thread.

namespace engine_gate {

// Closes the gate for the next conversions.
void Close();
// Opens it; waiting conversions go on.
void Open();
// Whether a conversion is waiting at the closed gate now.
bool Held();
// The number of AV_Convert calls that have returned.
int Returned();
// The result of the last AV_Convert call that returned.
int LastResult();
// Whether AV_Stop was called while the last returned conversion ran.
bool StoppedBeforeReturn();

}  // namespace engine_gate
