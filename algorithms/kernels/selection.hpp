// Selection and sorting of (score, column) entries by score that leave
// exactly the order that std::nth_element and std::sort of GNU libstdc++
// leave, ties included, found faster. The search's choices depend on the
// order among equal scores that the library leaves, so a faster replacement
// must make the very same swaps; only the way it finds them differs.
#pragma once

#include <cstddef>
#include <utility>

#include "core/kernel_path.hpp"
#include "core/types.hpp"

namespace kov::selection {

using Entry = std::pair<float, cidx>;

// Partially orders [first, last) by score (`first` members, compared with <)
// so that *nth is the entry a full sort would put there: the same result as
// std::nth_element with that comparison, entry for entry.
void nth_element(Entry* first, Entry* nth, Entry* last);

// Sorts [first, last) by score, equal scores in the order std::sort leaves.
void sort(Entry* first, Entry* last);

namespace detail {

// The two above on the kernel path `path` (kernel_path.hpp), which the
// processor must run: listing stops sixteen, eight or one at a time.
void nth_element(Entry* first, Entry* nth, Entry* last, KernelPath path);
void sort(Entry* first, Entry* last, KernelPath path);

// The heap selection the library falls back to when partitions keep coming
// out lopsided, and its heap pop; exposed for tests.
void heap_select(Entry* first, Entry* middle, Entry* last);
void pop_heap(Entry* first, Entry* last, Entry* result);

}  // namespace detail

}  // namespace kov::selection
