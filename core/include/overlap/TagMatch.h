#pragma once

/// One tag-index entry matched at a query position.
struct TagMatch {
    int queryPos = 0;
    int tagId = 0;
    int tagPos = 0;    ///< 1-based position on the forward tag where the matching 12-mer begins
    int reverse = 0;   ///< 1 for a seed read from the tag's reverse complement
    int queryPos2 = 0; ///< the query position again
};
