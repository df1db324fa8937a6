// A temporary file beside the target, renamed over the target only when the output is
// complete.
#pragma once

#include <memory>
#include <string>

namespace qoravtool {

class TempOutputFile {
public:
    // Creates a new, empty file with a unique name in target's folder (exclusively, never
    // through a link). Null when that fails, with errno set.
    static std::unique_ptr<TempOutputFile> create(const std::string& target);

    // Removes the temporary file unless commit() succeeded.
    ~TempOutputFile();
    TempOutputFile(const TempOutputFile&) = delete;
    TempOutputFile& operator=(const TempOutputFile&) = delete;

    // Open for reading and writing; owned by this object.
    int fd() const { return fd_; }

    // Gives the file the permissions of a newly created file, closes it and renames it over
    // the target. False when any step fails, with errno set; the target is then left as it was.
    bool commit();

private:
    TempOutputFile(int fd, std::string path, std::string target)
        : fd_(fd), path_(std::move(path)), target_(std::move(target)) {}

    int fd_;
    std::string path_;
    std::string target_;
    bool committed_ = false;
};

}  // namespace qoravtool
