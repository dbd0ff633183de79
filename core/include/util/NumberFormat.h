#pragma once
// Hand-made number formatting for hot output loops: the same text as printf, without its
// format parsing. Each function writes at p and returns the end (no NUL).
#include <cstdint>

/// "%lld".
char* formatInt(char* p, long long v);
/// "%.2f" of a value, rounded as printf rounds (the exact binary value, ties to even); values
/// of 2^40 or more in magnitude and non-finite ones go through snprintf. Needs kFixed2Max bytes.
constexpr int kFixed2Max = 320;  // "%.2f" of the largest double, its sign and NUL
char* formatFixed2(char* p, double v);
