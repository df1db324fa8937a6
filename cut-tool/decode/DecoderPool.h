// Decoders of the files being checked, kept open once used and lent again: opening a file costs
// FFmpeg a pass over its first seconds, which a seek in an open one does not.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "decode/PcmDecoder.h"

namespace varnek::cut {

class DecoderPool {
public:
    // A decoder lent from the pool, given back when the lease ends.
    class Lease {
    public:
        Lease(DecoderPool& pool, std::string path, std::unique_ptr<PcmDecoder> decoder,
              bool reused);
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease();

        PcmDecoder& operator*() const { return *decoder_; }
        PcmDecoder* operator->() const { return decoder_.get(); }
        // Whether it was used before, and stands where that use left it.
        bool reused() const { return reused_; }
        // Replaces it with one newly opened, at the file's start.
        void renew();

    private:
        DecoderPool& pool_;
        std::string path_;
        std::unique_ptr<PcmDecoder> decoder_;
        bool reused_;
    };

    DecoderPool() = default;
    DecoderPool(const DecoderPool&) = delete;
    DecoderPool& operator=(const DecoderPool&) = delete;

    // A decoder of path: one given back before, else one newly opened. Any thread.
    Lease take(const std::string& path);

private:
    void giveBack(const std::string& path, std::unique_ptr<PcmDecoder> decoder);

    std::mutex mutex_;  // guards idle_
    std::multimap<std::string, std::unique_ptr<PcmDecoder>> idle_;
};

}  // namespace varnek::cut
