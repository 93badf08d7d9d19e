#include "datamodel/Array.h"

#include "datamodel/Dimension.h"

// The instances the data model itself uses, compiled once here.
template class QLIB::Array<float>;
template class QLIB::Array<int>;
template class QLIB::Array<std::string>;
template class QLIB::Array<Dimension>;
