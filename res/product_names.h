/* The product's names, in one place for tovrel.rc and for the code of every
   layer that needs one (the starter, its window, the tools). Definitions
   only: no layer's code is pulled in with them. */
#pragma once

/* The name in the window titles, the error box caption and the string table. */
#define TOVREL_PRODUCT_NAME "Tovrel Downloader"

#ifndef RC_INVOKED
namespace product {

inline constexpr char kName[] = TOVREL_PRODUCT_NAME;

// The main application, started from the installation after a run. The
// starter's own file, with the other names the updater keeps in the
// installation, is in update/manifest_paths.h.
inline constexpr char kMainFileName[] = "tovrel.bin";

// The top-level window classes of the starter and of the main application:
// a starter looks for both before it shows a window of its own.
inline constexpr wchar_t kStarterWindowClass[] = L"_TOVREL_STARTER_WND_";
inline constexpr wchar_t kMainWindowClass[] = L"_TOVREL_MAIN_WND_";

// Set to "1" in the environment the starter passes to the main application
// it launches after a run.
inline constexpr char kRunOptionVariable[] = "tovrel_runopt";

}  // namespace product
#endif
