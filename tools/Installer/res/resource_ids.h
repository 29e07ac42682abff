// The stub's own resource ids, shared by its resource script, the window code
// and the test probe. The resource compiler reads this file too, so it holds
// macros and nothing else.
#pragma once

#define KORVAN_ICON_RESOURCE 101
