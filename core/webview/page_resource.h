// The resource id of the page compiled into the executable (packed: see
// core/webview/packed_page.h), shared by the resource scripts and the code that
// loads it. The resource compiler reads this file too, so it holds a macro and
// nothing else.
#pragma once

#define KORVAN_PAGE_RESOURCE 203
