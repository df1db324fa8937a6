/*
 * Analyses a file on an engine handle that lasts for one call, and gives an empty result when a
 * step fails.
 */
#include "MediaAnalysis.h"

#include <cstring>

namespace varnek::cut {

std::optional<MediaAttributes> analyse(const std::string& path, EngineLogRelay* relay,
                                       std::string* why) {
    EngineHandle h;
    MediaAttributes attributes;
    std::memset(&attributes, 0, sizeof attributes);
    if (!h || !AV_SetInputpath(h.get(), path.c_str()) ||
        !AV_GetInputFileAttr(h.get(), &attributes.file, &attributes.audio, nullptr)) {
        // The reason is looked up by handle, so this runs while h is still open.
        if (relay && why) *why = relay->reasonFor(h.get());
        return std::nullopt;
    }
    return attributes;
}

}  // namespace varnek::cut
