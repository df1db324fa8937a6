#include "common/Folders.h"

#include <stdio.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <thread>

#include "varnek/platform/Paths.h"
#include "varnek/platform/ProcessFolder.h"

namespace vp = varnek::platform;

namespace {

const QString kPreviewFolderPrefix = QStringLiteral("varnek-");

// The preview folder made last, and the thread that removes a discarded
// preview; the folder is removed when the process ends.
struct PreviewFolderOwner {
    QString folder;
    std::jthread discarder;
    void waitForDiscarder() {
        if (discarder.joinable()) discarder.join();
    }
    ~PreviewFolderOwner() {
        waitForDiscarder();
        if (!folder.isEmpty()) vp::removeProcessFolder(folder);
    }
};

PreviewFolderOwner& previewFolder() {
    static PreviewFolderOwner owner;
    return owner;
}

}  // namespace

QString HostExeFolder() { return vp::hostExeFolder(); }

QString DefaultOutputFolder() { return vp::musicFolder(); }

// The folder name must be absolute. Between the root and the last character
// no ".", "*", "?", ":" or "\" may appear, nor two "/" in a row; the last
// character is not examined.
bool ValidateOrCreateFolder(const QString& path) {
    const qsizetype n = path.size();
    if (n < 1 || path[0] != QLatin1Char('/')) return false;
    int separatorsInRow = 0;
    for (qsizetype i = 1; i < n - 1; ++i) {
        const QChar c = path[i];
        if (c == QLatin1Char('.') || c == QLatin1Char('*') || c == QLatin1Char('?') ||
            c == QLatin1Char(':') || c == QLatin1Char('\\'))
            return false;
        separatorsInRow = (c == QLatin1Char('/')) ? separatorsInRow + 1 : 0;
        if (separatorsInRow >= 2) return false;
    }
    if (vp::isFolder(path)) return true;
    // By the name's bytes, as every folder the pages create.
    return ForceFolder(path) && vp::isFolder(path);
}

bool FolderExists(const QString& path) { return vp::isFolder(path); }

bool ForceFolder(const QString& path) {
    QString p = path;
    if (p.endsWith(QLatin1Char('/'))) p.chop(1);
    if (p.isEmpty() || vp::isFolder(p)) return true;
    const QString parent = QFileInfo(p).path();
    if (parent == p) return true;
    return ForceFolder(parent) && vp::makeFolder(p);
}

QString PreviewFolder(int64_t bytes) {
    PreviewFolderOwner& owner = previewFolder();
    QString& folder = owner.folder;
    if (folder.isEmpty() || !vp::isFolder(folder)) {
        folder = vp::makeProcessFolder(vp::runtimeFolder(), kPreviewFolderPrefix);
        if (folder.isEmpty())
            folder = vp::makeProcessFolder(vp::tempFolder(), kPreviewFolderPrefix);
    }
    // The runtime folder is mostly a small file system in memory (a tenth of it by default):
    // a preview it has no room for goes to the temporary folder, with the folder.
    const QString runtime = vp::runtimeFolder();
    struct statvfs fs {};
    if (bytes > 0 && !folder.isEmpty() && runtime != vp::tempFolder() &&
        folder.startsWith(runtime) && ::statvfs(vp::toEnginePath(folder).constData(), &fs) == 0 &&
        static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_frsize) <
            static_cast<double>(bytes)) {
        const QString other = vp::makeProcessFolder(vp::tempFolder(), kPreviewFolderPrefix);
        if (!other.isEmpty()) {
            owner.waitForDiscarder();
            vp::removeProcessFolder(folder);
            folder = other;
        }
    }
    return folder;
}

void RemovePreviewFolder() {
    previewFolder().waitForDiscarder();
    QString& folder = previewFolder().folder;
    if (folder.isEmpty()) return;
    vp::removeProcessFolder(folder);
    folder.clear();
}

void DiscardPreviewFile(const QString& path) {
    PreviewFolderOwner& owner = previewFolder();
    owner.waitForDiscarder();
    const QByteArray name = vp::toEnginePath(path);
    const qsizetype slash = name.lastIndexOf('/');
    if (name.isEmpty() || slash < 0) return;
    // A name no preview takes; the folder is this process's own.
    QByteArray hidden = name.left(slash + 1) + ".discarded-" + name.mid(slash + 1);
    if (::rename(name.constData(), hidden.constData()) != 0) {
        vp::deleteFileNoFollow(path);  // nothing there, or not renamable: delete it here
        return;
    }
    owner.discarder = std::jthread([hidden = std::move(hidden)] { ::unlink(hidden.constData()); });
}
