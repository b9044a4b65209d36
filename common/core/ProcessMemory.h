#pragma once
// How the process's heap gives memory back to the system.

namespace zelto {

// Large blocks (from 128 KiB) are taken from the system one by one and go
// back to it as soon as they are freed. By default the allocator raises
// that size to the largest block freed so far (up to 32 MiB), so after a
// view of a flood has closed, the big blocks that came after it stayed in
// the heap, and the window stayed tens of MiB bigger until it ended. Call
// once at start, before any thread is made.
void ReturnLargeBlocksAtOnce();

} // namespace zelto
