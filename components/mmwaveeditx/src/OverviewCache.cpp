/*
 * Keeps peak overviews in a short list, newest first: store removes the path's old entry before
 * adding the new one, so find has at most one candidate per path and returns null when its
 * identity differs.
 */
#include "OverviewCache.h"

#include <algorithm>

namespace mmwaveeditx {

std::shared_ptr<const PeakOverview> OverviewCache::find(const QString& path,
                                                        const FileIdentity& identity) const {
    for (const Entry& e : entries_)
        if (e.path == path && e.identity == identity) return e.overview;
    return nullptr;
}

void OverviewCache::store(const QString& path, const FileIdentity& identity,
                          std::shared_ptr<const PeakOverview> overview) {
    std::erase_if(entries_, [&](const Entry& e) { return e.path == path; });
    entries_.push_front({path, identity, std::move(overview)});
    if (entries_.size() > kCapacity) entries_.resize(kCapacity);
}

}  // namespace mmwaveeditx
