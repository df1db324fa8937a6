#pragma once
// The overviews of the files a control opened last, so that re-opening the same unchanged
// file (same path, inode, size and modification time) does not read it again. Owned by one
// control; UI thread.

#include <QString>
#include <cstddef>
#include <deque>
#include <memory>

#include "PeakOverview.h"
#include "WavReader.h"

namespace mmwaveeditx {

class OverviewCache {
public:
    static constexpr size_t kCapacity = 4;

    std::shared_ptr<const PeakOverview> find(const QString& path,
                                             const FileIdentity& identity) const;
    // Keeps `overview`, dropping the least recently stored entry beyond kCapacity and any older
    // entry of the same path.
    void store(const QString& path, const FileIdentity& identity,
               std::shared_ptr<const PeakOverview> overview);

private:
    struct Entry {
        QString path;
        FileIdentity identity;
        std::shared_ptr<const PeakOverview> overview;
    };
    std::deque<Entry> entries_;  // newest first
};

}  // namespace mmwaveeditx
