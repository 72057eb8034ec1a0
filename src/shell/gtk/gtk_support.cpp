/*
 * Holds the shared helpers that need more than a line of code: label conversion, PNG decoding and
 * the handover of a function to the main context. They keep no state between calls.
 */
#include "shell/gtk/gtk_support.h"

#include <algorithm>

namespace cutloom::shell::gtk {
namespace {

void invoke_function(gpointer data) { (*static_cast<std::function<void()>*>(data))(); }

gboolean invoke_once(gpointer data) {
  invoke_function(data);
  // Removing the source makes the function run once; GLib then calls delete_function on the heap
  // copy.
  return G_SOURCE_REMOVE;
}

void delete_function(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

std::string gtk_label_text(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Skips the first of a pair, so "a&&b" gives "a&b" and "&&&" gives "&&"; a lone "&" stays.
    if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '&') ++i;
    out += text[i];
  }
  return out;
}

Result<GdkPixbuf*> decode_png(const void* bytes, std::size_t size, int max_side) {
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  GErrorPtr error;
  if (loader.get() && max_side > 0) {
    // Scaled while it is decoded, so the full-size pixels are never held.
    g_signal_connect(loader.get(), "size-prepared",
                     G_CALLBACK(+[](GdkPixbufLoader* self, int width, int height, gpointer side) {
                       const int most = GPOINTER_TO_INT(side);
                       if (width <= most && height <= most) return;
                       // The longer side sets the scale: with a limit of 128, 512x256 is scaled by
                       // 0.25 to 128x64. The floor of 1 matters for thin images, as 1000x3 would
                       // otherwise round to a height of 0.
                       const double scale = static_cast<double>(most) / std::max(width, height);
                       gdk_pixbuf_loader_set_size(self, std::max(1, int(width * scale + 0.5)),
                                                  std::max(1, int(height * scale + 0.5)));
                     }),
                     GINT_TO_POINTER(max_side));
  }
  // Closing is part of the check, since data that ends too early may show only there. Without a
  // loader the error stays unset and the text is "unknown error".
  if (!loader.get() ||
      !gdk_pixbuf_loader_write(loader.get(), static_cast<const guchar*>(bytes), size,
                               &error.error) ||
      !gdk_pixbuf_loader_close(loader.get(), &error.error)) {
    return fail(error.text());
  }
  GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (image == nullptr) return fail("no image");
  // The loader owns the pixbuf and is released on return, so the caller needs this extra
  // reference.
  return static_cast<GdkPixbuf*>(g_object_ref(image));
}

void post_to_loop(std::function<void()> fn) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, invoke_once,
                             new std::function<void()>(std::move(fn)), delete_function);
}

}  // namespace cutloom::shell::gtk
