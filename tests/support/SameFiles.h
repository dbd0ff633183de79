/*
 * Compares two maps of file texts and reports a differing file by the line where it first differs;
 * a missing file ends the comparison.
 */
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>

/// Expects two runs' files (runFiles) to be equal, naming the first differing line of each.
inline void expectSameFiles(const std::map<std::string, std::string>& want,
                            const std::map<std::string, std::string>& got) {
    EXPECT_EQ(got.size(), want.size());
    for (const auto& e : want) {
        SCOPED_TRACE(e.first);
        auto it = got.find(e.first);
        ASSERT_TRUE(it != got.end());
        const std::string& a = e.second;
        const std::string& b = it->second;
        size_t at = 0;
        while (at < a.size() && at < b.size() && a[at] == b[at]) at++;
        // This is the start of the line holding the difference: if both texts begin with a line
        // "a" and go on with "bc" and "bd", at is 3 and from is 2.
        const size_t from = a.rfind('\n', at) == std::string::npos ? 0 : a.rfind('\n', at) + 1;
        EXPECT_TRUE(a == b) << "sizes " << a.size() << " and " << b.size() << ", first difference in:\n"
                            << a.substr(from, a.find('\n', at) - from) << "\n"
                            << b.substr(from, b.find('\n', at) - from);
    }
}
