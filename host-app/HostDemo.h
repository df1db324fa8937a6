#pragma once
// The host's demo: one whole cut through the plug-in's pages, driven as a
// user drives them. It adds a source (answering the open dialog through the
// platform's dialog interface), types a range into the two time editors,
// chooses the output (answering the save dialog), clicks Start, waits for
// the result dialog and clicks OK, then clicks Return. Each step is printed;
// screenshots of both pages and of the result dialog are saved; the output's
// duration is read back with the conversion engine's analysis. UI thread.

//
// The demo lives in its own module, "varnek-host-demo.so" beside the host,
// which the host loads only for --demo: the host itself needs nothing but Qt
// and the plug-in. The module drives the pages with the mouse and key events a
// window system delivers, answers the dialogs through the platform layer's
// dialog interface, makes its source in-process (FFmpeg's MP3 encoder) and
// reads the output back with the conversion engine.

#include <QByteArray>

class QWidget;

namespace varnek::host {

// The module's one entry point. `hostWindow` is the host's started main
// window, `parentWindow` the window the pages live in; `source` empty: a
// 20-second source is generated; `folder` takes the generated source, the
// output and the screenshots. Both are absolute paths, as bytes. 0 when every
// step succeeded.
using RunDemoFn = int (*)(QWidget* hostWindow, QWidget* parentWindow, const QByteArray* source,
                          const QByteArray* folder);
inline constexpr const char* kRunDemoSymbol = "VarnekHostRunDemo";
inline constexpr const char* kDemoModule = "varnek-host-demo.so";

// Loads the demo module from the host's folder and runs it; prints why and
// returns non-zero when the module cannot be loaded.
int RunDemo(QWidget* hostWindow, QWidget* parentWindow, const QByteArray& source,
            const QByteArray& folder);

}  // namespace varnek::host
