/*
 * Lends decoders by path and takes them back when the lease is destroyed. A lent decoder is out of
 * idle_, so no two leases share one, and a path can have several idle decoders at once.
 */
#include "decode/DecoderPool.h"

namespace varnek::cut {

DecoderPool::Lease::Lease(DecoderPool& pool, std::string path, std::unique_ptr<PcmDecoder> decoder,
                          bool reused)
    : pool_(pool), path_(std::move(path)), decoder_(std::move(decoder)), reused_(reused) {}

DecoderPool::Lease::~Lease() {
    // One that does not decode is not kept: a new one may.
    if (decoder_->valid()) pool_.giveBack(path_, std::move(decoder_));
}

void DecoderPool::Lease::renew() {
    // The old decoder is destroyed here, not given back; at the lease's end only the new one can
    // reach the pool.
    decoder_ = std::make_unique<PcmDecoder>(path_);
    reused_ = false;
}

DecoderPool::Lease DecoderPool::take(const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        if (const auto at = idle_.find(path); at != idle_.end()) {
            std::unique_ptr<PcmDecoder> decoder = std::move(at->second);
            idle_.erase(at);
            return Lease(*this, path, std::move(decoder), true);
        }
    }
    // Opened after the lock is released, so a slow open does not hold up other threads.
    return Lease(*this, path, std::make_unique<PcmDecoder>(path), false);
}

void DecoderPool::giveBack(const std::string& path, std::unique_ptr<PcmDecoder> decoder) {
    std::lock_guard lock(mutex_);
    idle_.emplace(path, std::move(decoder));
}

}  // namespace varnek::cut
