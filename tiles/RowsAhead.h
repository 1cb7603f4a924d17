#pragma once
// A row source whose rows are put together ahead of the writer, on a second
// core: while a JPEG encoder compresses one batch of rows, the next ones are
// gathered from their pieces (the scattered tile segments of a mixed
// picture) into whole rows. What the writer gets is the same bytes, each row
// as one piece.
#include <cstdint>

#include "picture/RowSource.h"

namespace tilora {

// Rows of `source` read up to `ahead` rows in advance. `source` must stay
// valid while the returned source or any copy of it lives; its Row is then
// called from the helper thread only, top row first, each row once. An
// exception from it reaches the writer at the row it was thrown for. A
// writer that stops early just drops the source: the helper stops too.
// Without a thread to be had, the rows are gathered on the writer's own.
TRowSource RowsAhead(const TRowSource& source, int32_t ahead = 64);

} // namespace tilora
