// Text for HTML pages the library writes (index pages of recordings): the markup characters as
// entities, and file names as link targets.
#pragma once

#include <string>

// "&", "<", ">", '"' and "'" as entities; everything else as it is.
std::string LHTMLEscape(const std::string& text);
// Every byte but letters, digits and "!-._~" as %XX (upper-case hex).
std::string LURLEncodeName(const std::string& name);
