#pragma once
// Fuzz entry of the XML reader: the second reader (`parse`) over the input as a text, then
// `readXMLFile` over it as a file.
#include <cstdint>
#include <string>

#include "FuzzScratch.h"
#include "util/XMLnode.h"

namespace fuzz {

inline void xmlEntry(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!text.empty() && text[0] == '<') {
        XMLnode* node = new XMLnode();
        parse(node, text, 0, static_cast<int>(text.size()));
        deleteTree(node);
    }
    ScratchFile file(".xml", data, size);
    deleteTree(readXMLFile(file.path()));
}

}  // namespace fuzz
