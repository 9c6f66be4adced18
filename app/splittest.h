// Split tests of this installation: one on/off value per tag, drawn at random the first time a tag
// is asked for and stored in the user settings (section "SplitTest", the tag as the key, "1" or
// "0"), so a tag answers the same for the life of the installation. Tests pin a tag by storing its
// value before the program asks. Main thread only.
#pragma once

bool LSVariantApp(const char* tag);
// Stores a tag's value (what a test or a reset does).
void LSVariantAppSet(const char* tag, bool on);
