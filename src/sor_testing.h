// Entry points into the tuple for the unit tests only. No run calls them.
// Private to the sor unit and its tests.
#ifndef RELALG_SOR_TESTING_H_
#define RELALG_SOR_TESTING_H_

#include <string_view>

#include "sor.h"

namespace relalg {

struct SorTesting {
  // Removes the attribute with this name, if there is one.
  static void Kivesz(Sor& sor, std::string_view name);
};

}  // namespace relalg

#endif  // RELALG_SOR_TESTING_H_
