// Piece-square tables, kept for every piece code (black mirrored).
#pragma once

#include "board/types.h"

extern Score psqt[16][64];
void psqt_init();
