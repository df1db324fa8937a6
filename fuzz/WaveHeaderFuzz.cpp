// Fuzzes the stored-state parser and the wave chunk walker with the same bytes. A stored state
// that parses must write back to the same bytes; a layout that is found must lie inside the
// input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "RiffLayout.h"
#include "StoredState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    if (const auto state = mmwaveeditx::StoredState::parse(data, size, &error)) {
        const auto bytes = state->serialize();
        if (bytes.size() != size || std::memcmp(bytes.data(), data, size) != 0) std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    error.clear();
    if (const auto layout = mmwaveeditx::RiffLayout::scan(data, size, &error)) {
        if (layout->dataOffset > size || layout->dataSize > size - layout->dataOffset) std::abort();
        if (layout->peaksSize > 0 &&
            (layout->peaksOffset < layout->dataOffset + layout->dataSize ||
             layout->peaksOffset > size || layout->peaksSize > size - layout->peaksOffset))
            std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
