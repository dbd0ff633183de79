#pragma once
// Fuzz entry of the project file: a mapping project directory whose project file is the input,
// read into a context as opening a project does; what was read is written back and read again.
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "project/Context.h"
#include "FuzzScratch.h"
#include "project/ProjectFiles.h"

namespace fuzz {

/// The project file's designed report of a missing or wrongly named root element.
constexpr const char* kProjectRootAssertion = "node != __null && node->getName() == \"TrelvanProject\"";

inline void projectEntry(const uint8_t* data, size_t size) {
    ScratchSubdir dir;
    const std::string typeDir = dir.file(mapSubdirectory);
    if (mkdir(typeDir.c_str(), 0700) != 0) scratchFailed(typeDir);
    ScratchFile file(typeDir + "/" + mapProjectXMLBasename, data, size, 0);
    {
        Context ctx(dir.path(), mapSubdirectory, false);
        ctx.deserialize();
        ctx.serialize();
    }
    Context again(dir.path(), mapSubdirectory, false);
    again.deserialize();
}

}  // namespace fuzz
