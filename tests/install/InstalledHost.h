#pragma once
// Running an installed tree's programs: a program run with its exit code and
// output, and the host started offscreen with the dynamic loader reporting
// every object it loads (LD_DEBUG=files), so a test sees where the plug-in,
// the libraries and the component came from.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace varnek::test {

struct ProgramRun {
    int exitCode = -1;  // -1: did not start or timed out; -2: crashed
    QString out;
    QString err;
};

ProgramRun runProgram(const QString& program, const QStringList& args,
                      const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

struct HostStart {
    ProgramRun run;
    QStringList loaded;  // absolute paths of the shared objects loaded, in order
};

// Starts `program` (an installed bin/varnek) offscreen with the registry file
// `registry` and saves a screenshot to `screenshot`.
HostStart startInstalledHost(const QString& program, const QString& registry,
                             const QString& screenshot);

// The host folder's binaries that every start loads: the plug-in, the
// component and the libraries they link.
QStringList binariesEveryStartLoads();

// Every binary of the host folder, as the build lays it out.
QStringList hostFolderBinaries();

// The path the registry file `registry` gives for the waveform component.
QString registeredComponent(const QString& registry);

// The files under `folder`, relative to it, sorted.
QStringList filesUnder(const QString& folder);

}  // namespace varnek::test
