/*
 * Tests an output path in steps: its spelling, its folder, what already stands there, and whether
 * it leads to the source. The first rule broken ends the test and puts its reason in *why, which
 * stays untouched when the path is accepted. The source is compared both by device and inode and
 * by resolved path, as each can catch a case the other misses.
 */
#include "core/OutputTarget.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace qoravtool {
namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The path with every link and "." or ".." resolved; empty when that is not possible.
std::string resolved(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

}  // namespace

bool OutputTarget::acceptable(const std::string& path, const Source* source, EngineError* why) {
    const auto refuse = [why, &path](const char* reason) {
        *why = EngineError(ErrorCode::kBadOutput, path + ": " + reason);
        return false;
    };
    const auto refuseErrno = [why, &path](const std::string& what) {
        *why = EngineError::fromErrno(ErrorCode::kBadOutput, path + ": " + what);
        return false;
    };
    if (path.empty()) return refuse("empty");
    if (path.back() == '/') return refuse("names a folder");
    const std::string folder = folderOf(path);
    struct stat folderInfo {};
    if (::stat(folder.c_str(), &folderInfo) != 0) return refuseErrno("its folder " + folder);
    if (!S_ISDIR(folderInfo.st_mode)) return refuse("its folder is not a folder");
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return refuseErrno("its folder " + folder);

    struct stat info {};
    // stat() follows links, so a symbolic or hard link to the source shows the source's device and
    // inode. A failure refuses nothing, since the output need not exist yet.
    if (::stat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) return refuse("exists and is not a regular file");
        if (source && info.st_dev == source->file.device && info.st_ino == source->file.inode)
            return refuse("is the source");
    }
    if (source) {
        // Also compare the resolved folder plus name, which catches a source reached through
        // a link to its folder even when the output does not exist yet.
        const std::string sourceReal = resolved(source->path);
        const std::string folderReal = resolved(folder);
        // Without a slash, npos + 1 wraps to 0 and the whole path is the name.
        const std::string name = path.substr(path.find_last_of('/') + 1);
        if (!sourceReal.empty() && !folderReal.empty() &&
            (folderReal == "/" ? "/" + name : folderReal + "/" + name) == sourceReal)
            return refuse("is the source");
        // Resolves a link in the last component too, which folder plus name leaves as it is.
        const std::string outputReal = resolved(path);
        if (!outputReal.empty() && outputReal == sourceReal) return refuse("is the source");
    }
    return true;
}

}  // namespace qoravtool
