// The GTK shell's modal file dialogs (open a file or folder, save a file), run on the
// event loop, each kept over the program's window that has the focus.
#include <gtk/gtk.h>

#include <filesystem>

#include "shell/gtk/gtk_app.h"
#include "shell/gtk/gtk_support.h"
#include "shell/save_folder.h"

namespace cutloom::shell {
namespace {

using gtk::GString_;

// The program's window the user works in: the dialog is kept over it, and the window
// manager gives that window the focus back once the dialog closes. Null when none of
// the program's windows has the focus (the dialog then stands alone).
GtkWindow* focused_window() {
  GtkWindow* focused = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    if (gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL &&
        gtk_widget_get_visible(GTK_WIDGET(window)) && gtk_window_is_active(window)) {
      focused = window;
    }
  }
  g_list_free(windows);
  return focused;
}

// Every file the program saves is created new and never written over, so a name that
// exists is not offered for replacing: the user is told and the dialog stays open for
// another name.
GtkFileChooserConfirmation refuse_existing_file(GtkFileChooser* chooser, gpointer) {
  GString_ chosen(gtk_file_chooser_get_filename(chooser));
  const std::string name = chosen ? std::filesystem::path(chosen.get()).filename().string() : "";
  GtkWidget* message = gtk_message_dialog_new(
      GTK_WINDOW(chooser), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s", std::string(kExistingFileText).c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(message), "%s", name.c_str());
  gtk_dialog_run(GTK_DIALOG(message));
  gtk_widget_destroy(message);
  return GTK_FILE_CHOOSER_CONFIRMATION_SELECT_AGAIN;
}

Result<std::optional<std::string>> run_file_dialog(GtkFileChooserAction action, const char* title,
                                                   const std::vector<FileFilter>& filters,
                                                   const std::string& default_name,
                                                   const std::string& folder) {
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(title, focused_window(), action, "Отмена", GTK_RESPONSE_CANCEL,
                                  action == GTK_FILE_CHOOSER_ACTION_SAVE ? "Сохранить" : "Открыть",
                                  GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    g_signal_connect(chooser, "confirm-overwrite", G_CALLBACK(refuse_existing_file), nullptr);
    if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    if (!default_name.empty()) gtk_file_chooser_set_current_name(chooser, default_name.c_str());
  }
  for (const auto& filter : filters) {
    GtkFileFilter* made = gtk_file_filter_new();
    gtk_file_filter_set_name(made, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      gtk_file_filter_add_pattern(made, ("*." + extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, made);
  }
  std::optional<std::string> chosen;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    GString_ name(gtk_file_chooser_get_filename(chooser));
    if (name) chosen = name.get();
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

}  // namespace

Result<std::optional<std::string>> GtkApp::open_dialog(const OpenDialogOptions& options) {
  Result<std::optional<std::string>> chosen = std::optional<std::string>();
  CUTLOOM_TRY(run_on_loop([&] {
    chosen = run_file_dialog(
        options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        options.directory ? "Выберите папку" : "Выберите файл", options.filters, "", "");
  }));
  return chosen;
}

Result<std::optional<std::string>> GtkApp::save_dialog(const SaveDialogOptions& options) {
  Result<std::optional<std::string>> chosen = std::optional<std::string>();
  CUTLOOM_TRY(run_on_loop([&] {
    const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    chosen = run_file_dialog(
        GTK_FILE_CHOOSER_ACTION_SAVE, "Сохранить файл", options.filters,
        std::filesystem::path(options.default_path).filename().string(),
        save_dialog_folder(options.default_path, documents != nullptr ? documents : "",
                           g_get_home_dir()));
  }));
  return chosen;
}

}  // namespace cutloom::shell
