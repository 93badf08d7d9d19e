#include "TextStreams.h"

#include "datamodel/BinaryIO.h"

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

} // namespace datamodel_detail
