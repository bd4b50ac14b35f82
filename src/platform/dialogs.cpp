#include "platform/dialogs.h"

#include <gtk/gtk.h>

namespace kavlo::dialogs {
namespace {

bool toolkit_ready() {
  static const bool ready = gtk_init_check(nullptr, nullptr);
  return ready;
}

// The dialog's windows only go away once the toolkit has handled its pending events.
void drain_events() {
  while (gtk_events_pending()) gtk_main_iteration();
}

// A pattern matching the extension in any letter case: "jpg" gives "*.[jJ][pP][gG]".
std::string any_case_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (const char c : extension) {
    const char lower = g_ascii_tolower(c);
    const char upper = g_ascii_toupper(c);
    if (lower == upper) {
      pattern += c;
    } else {
      pattern += '[';
      pattern += lower;
      pattern += upper;
      pattern += ']';
    }
  }
  return pattern;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions)
      gtk_file_filter_add_pattern(gtk_filter, any_case_pattern(extension).c_str());
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the reference
  }
}

std::optional<std::filesystem::path> run(GtkFileChooserAction action,
                                         const std::vector<FileFilter>& filters) {
  if (!toolkit_ready()) return std::nullopt;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(nullptr, nullptr, action, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  add_filters(GTK_FILE_CHOOSER(dialog), filters);
  std::optional<std::filesystem::path> chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = std::filesystem::path(name);
      g_free(name);
    }
  }
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
  g_object_unref(dialog);
  drain_events();
  return chosen;
}

}  // namespace

const FileFilter& images_filter() {
  static const FileFilter filter{
      "Images",
      {"jpg", "jpeg", "png", "gif", "webp", "bmp", "tif", "tiff", "heic", "heif", "avif", "ico",
       "tga", "qoi", "hdr", "exr", "pnm", "mp4", "mov"}};
  return filter;
}

std::optional<std::filesystem::path> pick_file(const std::vector<FileFilter>& filters) {
  return run(GTK_FILE_CHOOSER_ACTION_OPEN, filters);
}

std::optional<std::filesystem::path> pick_folder() {
  return run(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, {});
}

}  // namespace kavlo::dialogs
