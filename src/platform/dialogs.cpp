#include "platform/dialogs.h"

#include <gtk/gtk.h>

#include "platform/dynamic_library.h"

namespace kavlo::dialogs {
namespace {

// The toolkit and the forty libraries under it would hold up every start of the viewer while
// only a dialog needs them: they are loaded when the first one opens.
struct Gtk {
  decltype(&::gtk_init_check) init_check;
  decltype(&::gtk_events_pending) events_pending;
  decltype(&::gtk_main_iteration) main_iteration;
  decltype(&::gtk_file_filter_new) file_filter_new;
  decltype(&::gtk_file_filter_set_name) file_filter_set_name;
  decltype(&::gtk_file_filter_add_pattern) file_filter_add_pattern;
  decltype(&::gtk_file_chooser_add_filter) file_chooser_add_filter;
  decltype(&::gtk_file_chooser_get_filename) file_chooser_get_filename;
  decltype(&::gtk_file_chooser_native_new) file_chooser_native_new;
  decltype(&::gtk_native_dialog_set_modal) native_dialog_set_modal;
  decltype(&::gtk_native_dialog_run) native_dialog_run;
  decltype(&::gtk_native_dialog_destroy) native_dialog_destroy;
};

[[nodiscard]] std::expected<Gtk, std::string> open_gtk() {
  return load_functions<Gtk>("libgtk-3.so.0", "dialogs not available", [](DynamicLibrary& l, Gtk& g) {
    return l.bind("gtk_init_check", g.init_check) && l.bind("gtk_events_pending", g.events_pending) &&
           l.bind("gtk_main_iteration", g.main_iteration) && l.bind("gtk_file_filter_new", g.file_filter_new) &&
           l.bind("gtk_file_filter_set_name", g.file_filter_set_name) &&
           l.bind("gtk_file_filter_add_pattern", g.file_filter_add_pattern) &&
           l.bind("gtk_file_chooser_add_filter", g.file_chooser_add_filter) &&
           l.bind("gtk_file_chooser_get_filename", g.file_chooser_get_filename) &&
           l.bind("gtk_file_chooser_native_new", g.file_chooser_native_new) &&
           l.bind("gtk_native_dialog_set_modal", g.native_dialog_set_modal) &&
           l.bind("gtk_native_dialog_run", g.native_dialog_run) &&
           l.bind("gtk_native_dialog_destroy", g.native_dialog_destroy);
  });
}

// The toolkit loaded and started, or null when either failed. UI thread.
const Gtk* toolkit() {
  static const std::expected<Gtk, std::string> gtk = open_gtk();
  static const bool ready = gtk && gtk->init_check(nullptr, nullptr);
  return ready ? &*gtk : nullptr;
}

// The dialog's windows only go away once the toolkit has handled its pending events.
void drain_events(const Gtk& gtk) {
  while (gtk.events_pending()) gtk.main_iteration();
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

void add_filters(const Gtk& gtk, GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& filter : filters) {
    GtkFileFilter* gtk_filter = gtk.file_filter_new();
    gtk.file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions)
      gtk.file_filter_add_pattern(gtk_filter, any_case_pattern(extension).c_str());
    gtk.file_chooser_add_filter(chooser, gtk_filter);  // takes the reference
  }
}

std::optional<std::filesystem::path> run(GtkFileChooserAction action, const std::vector<FileFilter>& filters) {
  const Gtk* gtk = toolkit();
  if (!gtk) return std::nullopt;
  GtkFileChooserNative* dialog = gtk->file_chooser_native_new(nullptr, nullptr, action, nullptr, nullptr);
  // The native chooser is both; the checked casts would need the toolkit's type functions.
  auto* native = reinterpret_cast<GtkNativeDialog*>(dialog);
  auto* chooser = reinterpret_cast<GtkFileChooser*>(dialog);
  gtk->native_dialog_set_modal(native, TRUE);
  add_filters(*gtk, chooser, filters);
  std::optional<std::filesystem::path> chosen;
  if (gtk->native_dialog_run(native) == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk->file_chooser_get_filename(chooser)) {
      chosen = std::filesystem::path(name);
      g_free(name);
    }
  }
  gtk->native_dialog_destroy(native);
  g_object_unref(dialog);
  drain_events(*gtk);
  return chosen;
}

}  // namespace

std::optional<std::filesystem::path> pick_file(const std::vector<FileFilter>& filters) {
  return run(GTK_FILE_CHOOSER_ACTION_OPEN, filters);
}

std::optional<std::filesystem::path> pick_folder() { return run(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, {}); }

}  // namespace kavlo::dialogs
