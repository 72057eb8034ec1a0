// The page server of the GTK shell: the cutloom:// scheme, registered as secure and
// CORS-enabled, answering the embedded page files with the content security policy.
//
// Registered once per process by GtkApp::create on the loop thread; the scheme handler
// runs on that thread.
#pragma once

#include <webkit2/webkit2.h>

#include "common/result.h"
#include "shell/assets.h"

namespace cutloom::shell {

// Serves `table` under the scheme in `context`; fails when the process serves already.
Status register_page_server(WebKitWebContext* context, const EmbeddedAssetTable& table);
// Forgets the table (the shell that served it is going).
void unregister_page_server(const EmbeddedAssetTable& table);

}  // namespace cutloom::shell
