// Small pieces that every part of the GTK shell shares: owners of GObject references,
// GErrors and g_malloc'd texts, the poster onto the main context, and the menu label rule.
//
// Internal to src/shell/gtk. post_to_loop may be called from any thread; the rest are
// plain values.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib-object.h>
#include <glib.h>

#include <functional>
#include <memory>
#include <string>

#include "common/result.h"

namespace cutloom::shell::gtk {

// Owns one GObject reference.
template <class T>
struct GObjectPtr {
  T* ptr = nullptr;
  GObjectPtr() = default;
  explicit GObjectPtr(T* adopted) : ptr(adopted) {}
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  ~GObjectPtr() {
    if (ptr) g_object_unref(ptr);
  }
  T* get() const { return ptr; }
};

// Owns the GError a GLib call may set.
struct GErrorPtr {
  GError* error = nullptr;
  ~GErrorPtr() {
    if (error) g_error_free(error);
  }
  std::string text() const { return error ? error->message : "unknown error"; }
};

// Owns a text that GLib allocated.
struct GFree {
  void operator()(void* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFree>;

// Windows' menus take "&&" for a literal "&"; GTK shows labels as they are.
std::string gtk_label_text(const std::string& text);

// A PNG decoded into a pixbuf with a reference of the caller's own; with `max_side`, an
// image larger than that on a side comes scaled down to it, in proportion.
Result<GdkPixbuf*> decode_png(const void* bytes, std::size_t size, int max_side = 0);

// Queues fn on the default main context and returns at once; it runs on the loop thread.
void post_to_loop(std::function<void()> fn);

}  // namespace cutloom::shell::gtk
