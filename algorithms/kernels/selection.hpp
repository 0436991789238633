// Selection and sorting of (score, column) entries by score that leave
// exactly the order that std::nth_element and std::sort of GNU libstdc++
// leave, ties included, found faster. The search's choices depend on the
// order among equal scores that the library leaves, so a faster replacement
// must make the very same swaps; only the way it finds them differs.
#pragma once

#include <cstddef>
#include <utility>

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

// Whether the processor lists stops sixteen at a time (512-bit vectors).
bool wide_available();
// The two above, listing stops sixteen at a time or one at a time.
void nth_element(Entry* first, Entry* nth, Entry* last, bool wide);
void sort(Entry* first, Entry* last, bool wide);

// The heap selection the library falls back to when partitions keep coming
// out lopsided, and its heap pop; exposed for tests.
void heap_select(Entry* first, Entry* middle, Entry* last);
void pop_heap(Entry* first, Entry* last, Entry* result);

}  // namespace detail

}  // namespace kov::selection
