/*
 * Forwards to the class library's split tests and keeps no state.
 */
#include "splittest.h"

#include <llib/data/lsplittest.h>

bool LSVariantApp(const char* tag) { return LSVariant(tag); }

void LSVariantAppSet(const char* tag, bool on) { LSVariantPin(tag, "", on); }
