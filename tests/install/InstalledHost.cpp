/*
 * Starts programs for the install tests and gathers what they need to judge the result.
 * startInstalledHost prepares an environment, hands it to runProgram and picks the loaded objects
 * out of the captured error output. The remaining functions supply what those results are compared
 * with: lists of binaries, the files of a folder and the component path held in a registry file.
 */
#include "InstalledHost.h"

#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>

#include "loading/QORMMWAVEEDITXLib_TLB.h"
#include "varnek/platform/Registry.h"

namespace varnek::test {

namespace {

// Two minutes, applied to the start and to the run separately.
constexpr int kTimeoutMs = 120000;

}  // namespace

ProgramRun runProgram(const QString& program, const QStringList& args,
                      const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    ProgramRun r;
    if (!p.waitForStarted(kTimeoutMs)) {
        // exitCode keeps its default of -1 here and after a timeout, so err is what tells the two
        // apart.
        r.err = QStringLiteral("%1 did not start: %2").arg(program, p.errorString());
        return r;
    }
    if (!p.waitForFinished(kTimeoutMs)) {
        p.kill();
        // Waits for the killed process to end, so that p is not destroyed while it still runs.
        p.waitForFinished();
        r.err = QStringLiteral("%1 timed out").arg(program);
        return r;
    }
    // After a crash exitCode() means nothing, so a fixed negative value takes its place.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

HostStart startInstalledHost(const QString& program, const QString& registry,
                             const QString& screenshot) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VARNEK_REGISTRY"), registry);
    // Makes the dynamic loader write its report to standard error, which is parsed below.
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    // The build's host folder must not be reachable by any other road.
    env.remove(QStringLiteral("LD_LIBRARY_PATH"));
    HostStart start;
    start.run = runProgram(program, {QStringLiteral("--screenshot"), screenshot}, env);
    // The loader prints "calling init: PATH" once for every object it has loaded.
    static const QRegularExpression init(QStringLiteral("calling init: (/\\S+)"));
    for (auto it = init.globalMatch(start.run.err); it.hasNext();) {
        const QString path = it.next().captured(1);
        // Keeps the first appearance of a path, and with it the order of loading.
        if (!start.loaded.contains(path)) start.loaded << path;
    }
    return start;
}

QStringList binariesEveryStartLoads() {
    return {QStringLiteral("Varnek.so"), QStringLiteral("MMWaveEditX.ocx"),
            QStringLiteral("libvarnek-platform.so"), QStringLiteral("libvarnek-skin.so")};
}

QStringList hostFolderBinaries() {
    return binariesEveryStartLoads() +
           QStringList{QStringLiteral("varnek-host"), QStringLiteral("varnek-regsvr"),
                       QStringLiteral("libQorAVTool.so"), QStringLiteral("libAVPlayer.so")};
}

QString registeredComponent(const QString& registry) {
    return platform::Registry(registry)
        .value(platform::inprocServerKey(
            QString::fromLatin1(QORMMWAVEEDITXLib_TLB::CLASS_MMWaveEditX)))
        .value_or(QString());
}

QStringList filesUnder(const QString& folder) {
    QStringList files;
    const QDir root(folder);
    // Hidden and system entries are included so that a stray file of that kind shows up in a
    // comparison. Folders themselves are not listed.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) files << root.relativeFilePath(it.next());
    // The order of a directory walk is unspecified, and callers compare two lists directly.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace varnek::test
