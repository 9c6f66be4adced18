// The painting layer's colours, for the window layer's users.
#pragma once

#include <llib/graphics/lguicolor.h>
