#include "core/TempOutputFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace qoravtool {
namespace {

// The process's file-creation mask, read without changing it (umask() would change it for
// every thread for a moment).
mode_t processUmask() {
    std::unique_ptr<FILE, decltype(&std::fclose)> status(std::fopen("/proc/self/status", "re"),
                                                         &std::fclose);
    char line[256];
    unsigned mask = 022;
    while (status && std::fgets(line, sizeof line, status.get())) {
        if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
    }
    return static_cast<mode_t>(mask);
}

}  // namespace

std::unique_ptr<TempOutputFile> TempOutputFile::create(const std::string& target) {
    const auto slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string pattern = folder + "." + name + ".part-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkostemp opens with O_CREAT | O_EXCL, so an existing name (a planted link included) is
    // never followed.
    const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::unique_ptr<TempOutputFile>(new TempOutputFile(fd, buffer.data(), target));
}

TempOutputFile::~TempOutputFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(path_.c_str());
}

bool TempOutputFile::commit() {
    if (::fchmod(fd_, 0666 & ~processUmask()) != 0) return false;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return false;
    if (::rename(path_.c_str(), target_.c_str()) != 0) return false;
    committed_ = true;
    return true;
}

}  // namespace qoravtool
