#pragma once

// How the process heap gives memory back.

namespace purlo {

// Large blocks (a decoded video frame is megabytes) are mapped one by one and
// returned to the system when freed. By default glibc raises that threshold
// after the first such block is freed, so later frames come from the heaps of
// the decoder threads, which keep the freed room: every media load then left
// the process hundreds of megabytes larger. Call once, first thing in main.
void keep_large_blocks_returnable();

} // namespace purlo
