// The version every program of Quelor reports (--version) and every record of the installation carries.
#pragma once

inline constexpr const char* kQuelorVersion = "10.00";
