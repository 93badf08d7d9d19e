#include "TextStreams.h"

#include <algorithm>

#include "datamodel/BinaryIO.h"
#include "datamodel/DataStore.h"

namespace datamodel_detail {

bool TextCountFits(std::istream& in, int64_t count, int64_t minBytesPerItem) {
    if (count < 0) {
        return false;
    }
    const int64_t remaining = RemainingBytes(in);
    if (remaining < 0) {
        return true;
    }
    // The last item may stand without its separator.
    const int64_t perItem = minBytesPerItem < 1 ? 1 : minBytesPerItem;
    return count <= (remaining + 1) / perItem;
}

void FillTrace(DataStore& store, const std::vector<float>& ys) {
    store.InitialiseStorage();
    std::copy(ys.begin(), ys.end(), store.values.GetData());
    store.dataMin = *std::min_element(ys.begin(), ys.end());
    store.dataMax = *std::max_element(ys.begin(), ys.end());
}

} // namespace datamodel_detail
