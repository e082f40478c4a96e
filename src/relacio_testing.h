// Entry points into the relation for the unit tests only: removing one
// tuple, and selecting by one comparison through the code a select step
// uses. No run calls them. Private to the relacio unit and its tests.
#ifndef RELALG_RELACIO_TESTING_H_
#define RELALG_RELACIO_TESTING_H_

#include <string>

#include "relacio.h"
#include "sor.h"

namespace relalg {

struct RelacioTesting {
  // Removes the tuple with the same tuple line as `sor`, if there is one.
  static void Kivesz(Relacio& relacio, const Sor& sor);

  // Returns the tuples for which one comparison WORD,left,right holds; an
  // empty relation when it has fewer than three fields.
  static Relacio Osszehasonlit(const Relacio& relacio, std::string comparison);
};

}  // namespace relalg

#endif  // RELALG_RELACIO_TESTING_H_
