#pragma once
// Read runs stored as one SFF file per region: region lists on read-file arguments
// ("1,3-5:/data/run.sff") and links to a project's region files.
#include <string>
#include <utility>
#include <vector>

class Logger;

/// Splits "regions:path" into the path (into dest, with a leading "~/" or "~user/" expanded
/// from HOME) and the regions, written ascending and once each to regions (room for 1000).
/// Returns their number; a source without a valid region list is copied to dest whole and
/// gives 0. A region above 999 ends the process. The Logger is not used.
int parseFileWithRegions(Logger* log, const char* source, std::string& dest, int* regions);
/// The same with regions 0 to maxRegion, written to regions (cleared first).
int parseFileWithRegions(const char* source, std::string& dest, std::vector<int>& regions, int maxRegion);

/// Links every region file ("XXXXXXXnn.sff") of projectDir/sff whose region nn appears in
/// regions into targetDir, replacing what is there, and stores the linked file name in the
/// first pair of that region. Returns the number of links; 0 without an sff directory.
int linkRunRegionSffFiles(const std::string& projectDir, std::vector<std::pair<int, std::string>>& regions,
                          const std::string& targetDir);
