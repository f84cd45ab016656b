#pragma once
// A list result in a test's failure message reads as the number it shows.

#include <ostream>

#include "update/ListResult.h"

namespace kaldra {

inline void PrintTo(const ListResult& result, std::ostream* out) {
    *out << "list result " << result.Number();
}

}  // namespace kaldra
