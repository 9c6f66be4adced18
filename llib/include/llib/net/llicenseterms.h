// The licence terms and credits of the components compiled into the program: registered at
// start-up, read all at once by the about box, newest first, joined by a line of 19 '='.
// Registration runs before any window exists; the list is not locked.
#pragma once

#include <llib/core/lstring.h>

// Separator between two joined texts.
extern const char* const kLLicenseTermsSeparator;

// Adds an entry at the head; the texts are borrowed and must live for the whole run (either may
// be null or empty).
void LInstallLicenseTermsAndCredits(const char* terms, const char* credits);
// Appends every terms text to `terms` and every credits text to `credits`, a separator before
// each text when the output already holds some.
void LGetLicenseTermsAndCredits(LStringLongTemplate<char>& terms, LStringLongTemplate<char>& credits);
