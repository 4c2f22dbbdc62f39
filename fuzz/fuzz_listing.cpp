// Listing answers parsed into rows of the in-memory toolkit.

#include "FuzzInput.h"
#include "collect/Listing.h"
#include "support/MemoryToolkit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    testing_support::MemoryToolkit toolkit;
    collect::AppendListingItems(toolkit, fuzz::AsText(data, size));
    toolkit.RowCount(collect::kItemList);
    return 0;
}
