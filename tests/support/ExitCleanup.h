#pragma once
#include <string>

/// Removes the tree at path when the process exits through exit() (a death test's child ends
/// in `die`, which never runs the destructors of the test's temporary directories).
void removeTreeAtExit(const std::string& path);
