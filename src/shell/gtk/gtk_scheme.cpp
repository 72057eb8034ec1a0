/*
 * Answers the page requests of WebKit out of a table of embedded files. register_page_server
 * stores the table's address in g_served and installs serve_page as the scheme's handler, which
 * reads the table through that pointer on every request. The table therefore has to outlive its
 * registration, which unregister_page_server ends. A request ends in one of three ways: a load
 * error, an empty 404 response, or a 200 response with the file's bytes.
 */
#include "shell/gtk/gtk_scheme.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <string>

#include "shell/page_bridge.h"

namespace cutloom::shell {
namespace {

// Borrowed, not owned. While it is null, serve_page answers each request with a "not found" error.
const EmbeddedAssetTable* g_served = nullptr;  // the one page table of the process

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto fail_request = [&](int code, const char* text) {
    GError* error = g_error_new_literal(G_IO_ERROR, code, text);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  };
  if (g_served == nullptr || uri == nullptr || !is_own_page_uri(uri)) {
    fail_request(G_IO_ERROR_NOT_FOUND, "not found");
    return;
  }
  const auto& table = *g_served;
  std::string path = page_path_of(uri);
  // The rewritten path is also the one that the security policy is looked up for further down.
  if (path == "/") path = "/index.html";
  auto served = serve_asset(table, path);
  // Two levels of result: a failed lookup ends the request with an error, while a successful one
  // that holds no file goes on to the 404 below.
  if (!served) {
    fail_request(G_IO_ERROR_FAILED, served.error().c_str());
    return;
  }
  GBytes* bytes = nullptr;
  int status = 200;
  std::string content_type = "text/plain";
  if (*served) {
    // g_bytes_new copies the data, so the response does not lean on the table's memory while
    // WebKit reads the stream.
    bytes = g_bytes_new((*served)->bytes.data(), (*served)->bytes.size());
    content_type = (*served)->content_type;
  } else {
    bytes = g_bytes_new(nullptr, 0);
    status = 404;
  }
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (*served && (*served)->is_page) {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                page_security_policy(table, path).c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request and the response hold references of their own by now, so only this function's are
  // given up.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

Status register_page_server(WebKitWebContext* context, const EmbeddedAssetTable& table) {
  if (g_served != nullptr) return fail("a shell already serves the pages in this process");
  g_served = &table;
  webkit_web_context_register_uri_scheme(context, std::string(kPageScheme).c_str(), serve_page,
                                         nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kPageScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              std::string(kPageScheme).c_str());
  return ok();
}

void unregister_page_server(const EmbeddedAssetTable& table) {
  // The address is compared so that a caller with a different table, such as one whose
  // registration was refused, cannot switch off the table being served.
  if (g_served == &table) g_served = nullptr;
}

}  // namespace cutloom::shell
