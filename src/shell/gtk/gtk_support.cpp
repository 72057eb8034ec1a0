#include "shell/gtk/gtk_support.h"

namespace cutloom::shell::gtk {
namespace {

void invoke_function(gpointer data) { (*static_cast<std::function<void()>*>(data))(); }

gboolean invoke_once(gpointer data) {
  invoke_function(data);
  return G_SOURCE_REMOVE;
}

void delete_function(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

std::string gtk_label_text(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '&') ++i;
    out += text[i];
  }
  return out;
}

void post_to_loop(std::function<void()> fn) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, invoke_once,
                             new std::function<void()>(std::move(fn)), delete_function);
}

}  // namespace cutloom::shell::gtk
