/*
 * Asks the engine for a file's attributes on a handle that is closed on return; any step that
 * fails gives an empty result.
 */
#include "EngineHandle.h"

#include <cstring>

namespace varnek::cut {

std::optional<MediaAttributes> EngineHandle::analyse(const std::string& path) {
    EngineHandle h;
    MediaAttributes attributes;
    std::memset(&attributes, 0, sizeof attributes);
    if (!h || !AV_SetInputpath(h.get(), path.c_str()) ||
        !AV_GetInputFileAttr(h.get(), &attributes.file, &attributes.audio, nullptr))
        return std::nullopt;
    return attributes;
}

}  // namespace varnek::cut
