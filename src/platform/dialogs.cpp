#include "platform/dialogs.h"

#include "platform/dynamic_library.h"

#include <gtk/gtk.h>
// Last: the X11 headers under it define words such as None and Bool as macros.
#include <gdk/gdkx.h>

namespace kavlo::dialogs {
namespace {

// The toolkit and the forty libraries under it would hold up every start of the viewer while
// only a dialog needs them: they are loaded when the first one opens.
struct Gtk {
  decltype(&::gdk_set_allowed_backends) set_allowed_backends;
  decltype(&::gtk_init_check) init_check;
  decltype(&::gtk_events_pending) events_pending;
  decltype(&::gtk_main_iteration) main_iteration;
  decltype(&::gtk_file_filter_new) file_filter_new;
  decltype(&::gtk_file_filter_set_name) file_filter_set_name;
  decltype(&::gtk_file_filter_add_pattern) file_filter_add_pattern;
  decltype(&::gtk_file_chooser_add_filter) file_chooser_add_filter;
  decltype(&::gtk_file_chooser_get_filename) file_chooser_get_filename;
  decltype(&::gtk_file_chooser_dialog_new) file_chooser_dialog_new;
  decltype(&::gtk_dialog_set_default_response) dialog_set_default_response;
  decltype(&::gtk_dialog_run) dialog_run;
  decltype(&::gtk_window_set_modal) window_set_modal;
  decltype(&::gtk_widget_realize) widget_realize;
  decltype(&::gtk_widget_get_window) widget_get_window;
  decltype(&::gtk_widget_destroy) widget_destroy;
  decltype(&::gdk_display_get_default) display_get_default;
  decltype(&::gdk_x11_display_get_type) x11_display_get_type;
  decltype(&::gdk_x11_window_foreign_new_for_display) x11_window_foreign_new_for_display;
  decltype(&::gdk_window_set_transient_for) window_set_transient_for;
  // The object system comes with the toolkit.
  decltype(&::g_type_check_instance_is_a) type_check_instance_is_a;
  decltype(&::g_object_unref) object_unref;
};

[[nodiscard]] std::expected<Gtk, std::string> open_gtk() {
  return load_functions<Gtk>("libgtk-3.so.0", "dialogs not available", [](DynamicLibrary& l, Gtk& g) {
    return l.bind("gdk_set_allowed_backends", g.set_allowed_backends) && l.bind("gtk_init_check", g.init_check) &&
           l.bind("gtk_events_pending", g.events_pending) && l.bind("gtk_main_iteration", g.main_iteration) &&
           l.bind("gtk_file_filter_new", g.file_filter_new) &&
           l.bind("gtk_file_filter_set_name", g.file_filter_set_name) &&
           l.bind("gtk_file_filter_add_pattern", g.file_filter_add_pattern) &&
           l.bind("gtk_file_chooser_add_filter", g.file_chooser_add_filter) &&
           l.bind("gtk_file_chooser_get_filename", g.file_chooser_get_filename) &&
           l.bind("gtk_file_chooser_dialog_new", g.file_chooser_dialog_new) &&
           l.bind("gtk_dialog_set_default_response", g.dialog_set_default_response) &&
           l.bind("gtk_dialog_run", g.dialog_run) && l.bind("gtk_window_set_modal", g.window_set_modal) &&
           l.bind("gtk_widget_realize", g.widget_realize) && l.bind("gtk_widget_get_window", g.widget_get_window) &&
           l.bind("gtk_widget_destroy", g.widget_destroy) && l.bind("gdk_display_get_default", g.display_get_default) &&
           l.bind("gdk_x11_display_get_type", g.x11_display_get_type) &&
           l.bind("gdk_x11_window_foreign_new_for_display", g.x11_window_foreign_new_for_display) &&
           l.bind("gdk_window_set_transient_for", g.window_set_transient_for) &&
           l.bind("g_type_check_instance_is_a", g.type_check_instance_is_a) && l.bind("g_object_unref", g.object_unref);
  });
}

// Over an X11 window the toolkit talks to the same X server, so that its dialogs can stay above
// that window. Starting, it puts in its own handler for a lost display connection, which ends
// the process at once, also while a dialog is up: the handler there before (the shell's, which
// saves the user's state first) is put back.
bool start(const Gtk& gtk, const DialogParent& parent) {
  if (parent.x11 != 0) gtk.set_allowed_backends("x11");
  const XIOErrorHandler before = XSetIOErrorHandler(nullptr);
  XSetIOErrorHandler(before);
  const bool started = gtk.init_check(nullptr, nullptr);
  XSetIOErrorHandler(before);
  return started;
}

// The toolkit loaded and started, or null when either failed. UI thread.
const Gtk* toolkit(const DialogParent& parent) {
  static const std::expected<Gtk, std::string> gtk = open_gtk();
  static const bool ready = gtk && start(*gtk, parent);
  return ready ? &*gtk : nullptr;
}

// The dialog stays above `parent` and goes with it, as the window manager keeps a transient window.
void keep_above(const Gtk& gtk, GtkWidget* dialog, const DialogParent& parent) {
  GdkDisplay* display = gtk.display_get_default();
  if (parent.x11 == 0 || !display ||
      !gtk.type_check_instance_is_a(reinterpret_cast<GTypeInstance*>(display), gtk.x11_display_get_type()))
    return;
  GdkWindow* owner = gtk.x11_window_foreign_new_for_display(display, parent.x11);
  if (!owner) return;
  gtk.widget_realize(dialog);
  if (GdkWindow* own = gtk.widget_get_window(dialog)) gtk.window_set_transient_for(own, owner);
  gtk.object_unref(owner);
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

std::optional<std::filesystem::path> run(GtkFileChooserAction action, const std::vector<FileFilter>& filters,
                                         const DialogParent& parent) {
  const Gtk* gtk = toolkit(parent);
  if (!gtk) return std::nullopt;
  GtkWidget* dialog = gtk->file_chooser_dialog_new(nullptr, nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL, "_Open",
                                                   GTK_RESPONSE_ACCEPT, nullptr);
  // The dialog is a chooser; the checked casts would need the toolkit's type functions.
  auto* chooser = reinterpret_cast<GtkFileChooser*>(dialog);
  auto* as_dialog = reinterpret_cast<GtkDialog*>(dialog);
  gtk->dialog_set_default_response(as_dialog, GTK_RESPONSE_ACCEPT);
  gtk->window_set_modal(reinterpret_cast<GtkWindow*>(dialog), TRUE);
  add_filters(*gtk, chooser, filters);
  keep_above(*gtk, dialog, parent);
  std::optional<std::filesystem::path> chosen;
  const gint response = gtk->dialog_run(as_dialog);
  parent.answered();
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk->file_chooser_get_filename(chooser)) {
      chosen = std::filesystem::path(name);
      g_free(name);
    }
  }
  gtk->widget_destroy(dialog);
  drain_events(*gtk);
  return chosen;
}

}  // namespace

std::optional<std::filesystem::path> pick_file(const std::vector<FileFilter>& filters, const DialogParent& parent) {
  return run(GTK_FILE_CHOOSER_ACTION_OPEN, filters, parent);
}

std::optional<std::filesystem::path> pick_folder(const DialogParent& parent) {
  return run(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, {}, parent);
}

}  // namespace kavlo::dialogs
