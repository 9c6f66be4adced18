// Split tests of the application's windows: one-name tests of the class library (recorded in
// "Software/SVar", drawn once and then fixed for the installation). Main thread only.
#pragma once

bool LSVariantApp(const char* tag);
// Pins a tag to an answer for this process and the programs it starts (what a test does); the
// settings are left alone.
void LSVariantAppSet(const char* tag, bool on);
