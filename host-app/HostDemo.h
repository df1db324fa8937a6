#pragma once
// The host's demo: one whole cut through the plug-in's pages, driven as a
// user drives them. It adds a source (answering the open dialog through the
// platform's dialog interface), types a range into the two time editors,
// chooses the output (answering the save dialog), clicks Start, waits for
// the result dialog and clicks OK, then clicks Return. Each step is printed;
// screenshots of both pages and of the result dialog are saved; the output's
// duration is read back with the conversion engine's analysis. UI thread.

#include <QString>

namespace varnek::host {

class HostWindow;

struct DemoOptions {
    QString source;  // empty: a 20-second source is generated with the ffmpeg command line
    QString folder;  // where the generated source, the output and the screenshots go
    qint64 startMs = 5000;
    qint64 endMs = 15000;
};

// Runs the demo on a started host window; 0 when every step succeeded.
int RunDemo(HostWindow& window, const DemoOptions& options);

}  // namespace varnek::host
