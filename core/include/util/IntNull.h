#pragma once

/// The common marker of an absent id, handle, position or integer value.
constexpr int INTNULL = -2;
/// Unsigned counterpart of INTNULL (2^32 - 2): an unset unsigned slot.
constexpr unsigned int UINTNULL = 0xFFFFFFFEu;
