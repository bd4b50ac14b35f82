#pragma once
// The application state, its operations and the per-frame update.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_action.h"
#include "app_keyboard.h"
#include "base/channel.h"
#include "base/named_thread.h"
#include "first_look.h"
#include "folder_config.h"
#include "folder_scan.h"
#include "grid_view.h"
#include "image_loader.h"
#include "image_orient.h"
#include "path_identity.h"
#include "platform/shell.h"
#include "starred_names.h"
#include "video_player.h"
#include "viewer.h"
#include "window_config.h"

namespace kavlo {

// ---- Start-up ----

// A message of the start-up loader: the decoded file, possibly preceded by a first look (a
// reduced picture of a large JPEG, shown until the full one replaces it).
struct EarlyLoadResult {
  std::filesystem::path path;
  std::expected<LoadedImage, std::string> result;
  bool first_look = false;
};

// The path to open among the arguments after the program's own path: the first that does not
// begin with "-" and names something existing once surrounding double quotes (and, failing
// that, trailing backslashes) are removed.
std::optional<std::filesystem::path> choose_start_path(const std::vector<std::string>& args);

// Whether the window starts full screen: a regular file, or a folder saved in that view.
bool wants_fullscreen_start(const std::optional<std::filesystem::path>& path);

using ThreadSpawner = FirstLook::Spawner;

// Starts the thread that decodes the start-up file as the fitted view needs it (load_shown) and
// then asks `ctx` for a frame, and beside it one that sends a first look when the file gains from
// one; the receiver, or none when the decoding thread did not start.
// Each picture it decodes is also offered to `early` (when given), placed as `view` draws it.
// The first look comes from `first_look` when it was started before (it is of `path`).
std::optional<Receiver<EarlyLoadResult>> start_early_loader(const std::filesystem::path& path,
                                                            const ThreadSpawner& spawn, ContextHandle ctx,
                                                            std::shared_ptr<EarlyPicture> early = nullptr,
                                                            const Viewer& view = {},
                                                            std::shared_ptr<FirstLook> first_look = nullptr);

// The view the start-up file is first drawn in, when that is a fitted one its early picture can
// match: none for a video, or when its folder keeps a zoom or a turn for it or shows starred ones only.
std::optional<Viewer> early_view_for(const std::filesystem::path& file);
// The same for a file known to be a picture; reads only the folder's settings.
std::optional<Viewer> fitted_view_for(const std::filesystem::path& file);

// The window made before the program's library was loaded, and the picture it paints.
struct EarlyStart {
  std::shared_ptr<shell::EarlyWindow> window;
  std::shared_ptr<EarlyPicture> picture;
};

// The window the start-up opens: full screen, or placed as `placed` (clamped to a monitor) says,
// else at the default size; showing `early` until its first frame.
WindowOptions start_window_options(bool fullscreen, const std::optional<WindowConfig>& placed,
                                   std::shared_ptr<EarlyPicture> early);

// A file argument opens full screen: its window is made at once (by the executable, before the
// program's library loads), ready to paint the picture. Nothing for a folder, nor where the early
// window cannot be made. `first_look`, of that file, goes on screen in it as soon as it is decoded.
EarlyStart open_photo_window(const std::optional<std::filesystem::path>& path, FirstLook* first_look = nullptr);

// Everything after the command-line options: decodes a file argument while the window is being
// made, opens the window and runs it until it closes. Returns the process's exit status.
// `first_look`: the one the program's first thread began for the file argument, if it did;
// `early_start`: the window it made for it, if it did.
int run_app(const std::vector<std::string>& args, std::shared_ptr<FirstLook> first_look = nullptr,
            EarlyStart early_start = {});

// ---- Pure helpers ----

// Asks the fonts for every character of the files' names.
void ensure_name_glyphs(UiContext& ui, const std::vector<std::filesystem::path>& files);

// Positions to prefetch around index i of n files: +1, -1, +2, -2, wrapped, without repeats.
std::vector<std::size_t> prefetch_order(std::size_t i, std::size_t n);

// The sort after (key, descending) in the cycle name up, name down, date up, date down.
std::pair<SortBy, bool> next_sort_in_cycle(SortBy key, bool descending);

// ---- The application ----

// An orientation save for the saver thread: the turn to add to the file, and the writer that
// does its system calls.
struct SaveJob {
  std::filesystem::path path;
  int32_t degrees = 0;
  std::shared_ptr<FileWriter> writer;
};

// An orientation save sent to the saver thread and not answered yet. Its degrees are still in
// `rotations` (and, for the file on screen, in the viewer's rotation) while the folder listed is
// the one it was asked in (`scan_generation`); a deleted file's answer is of no use.
struct PendingSave {
  std::filesystem::path path;
  int32_t degrees = 0;
  uint64_t scan_generation = 0;
  bool file_deleted = false;
  bool reads_dropped = false;  // a loader's answer about the file was dropped meanwhile
};

// The one application state record, driven once per frame by the shell. UI thread only.
class App : public ShellApp {
 public:
  App(std::optional<std::filesystem::path> path, bool start_fullscreen, UiContext& ui,
      std::optional<WindowConfig> geometry, std::optional<Receiver<EarlyLoadResult>> early_rx);
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  void update(Frame& frame) override;
  // The folder's state and the changed geometry, as on a close request.
  void save_state() override;

  // Switches to another file or folder. The state of the folder being left is saved first.
  void open_path(UiContext& ui, const std::filesystem::path& path);
  // Shows the file at `index` of `files`: from the cache, else through the active loader.
  void show_current();
  int32_t rotation_for(const std::filesystem::path& path) const;
  std::optional<ViewState> view_state_for(const std::filesystem::path& path) const;
  // Asks for what the cache lacks around `index` (after keep_neighbours): the whole of a current
  // picture held as its screen copy once the zoom wants it, then the neighbours' screen copies.
  void prefetch_neighbours();

  void refresh_star_state();
  void toggle_star();
  void set_starred_filter(bool on);

  // Deletes the current file (to the trash unless `permanently`) and forgets it everywhere.
  void delete_current(bool permanently);
  // Hands the on-screen rotation of the current file to the saver thread, which writes it into
  // the file; its answer is taken in a later frame.
  void save_orientation();
  // Waits for the saver to answer every save sent to it and takes the answers: a file is never
  // left half written, and the folder's settings keep only the turn the files did not take.
  void finish_saves();

  void set_sort(SortBy key, bool descending);
  void remember_view_state();
  void save_folder_state();

  void enter_fullscreen(Frame& frame);
  void exit_fullscreen(UiContext& ui);
  void set_fit_to_window(bool on);

  // Carries out the frame's request.
  void carry_out(Frame& frame, const ActionRequest& request);

  // Set in open_path and show_current, by the loaders' answers in update(), and by deletion,
  // sorting and the star filter, unless said otherwise.
  // Of `current`: its screen copy (the picture itself when that fits), empty while none is made;
  // and the whole picture, made in bands once the zoom shows more pixels than the screen copy has.
  Texture texture;
  std::vector<Band> full_bands;  // top to bottom, as far as made
  ImageLoader loader;            // active, prefetch and thumbnail loader threads with their picture cache
  Receiver<ScanResult> scan_rx;  // folder listings, taken in update()
  Sender<ScanResult> scan_tx;    // copied into each folder-scanner thread open_path starts
  std::optional<Receiver<EarlyLoadResult>> early_rx;  // the start-up decode; gone once used or replaced
  std::optional<std::filesystem::path> early_path;    // the file the start-up queue decodes
  std::vector<std::filesystem::path> files;           // navigated: all_files or its starred subset
  std::vector<std::filesystem::path> all_files;       // the folder's complete sorted listing
  std::optional<std::filesystem::path> folder;        // the folder listed, none before its listing
  SharedImage current;  // the decoded file at `index`; empty while it loads or after a failure
  // The file whose zoom showed more pixels than its screen copy has: its whole picture is decoded.
  std::optional<std::filesystem::path> whole_wanted_for;
  Viewer viewer;  // zoom, pan, fit, toasts and the status line of the picture view
  std::optional<Clock::time_point> geometry_changed_at;  // the last move or resize not yet saved
  GridViewState grid;  // the grid's thumbnail size, scrolling and the header's sort and filter
  // Per file of the folder, by path: read from its settings by open_path, written back by
  // save_folder_state when it is left.
  StarredNames starred_names;
  PathMap<int32_t> rotations;                            // on-screen rotation not yet saved into the file
  PathMap<ViewState> view_states;                        // zoom, pan and fit of each file seen
  PathMap<std::pair<int32_t, bool>> video_orientations;  // rotation and flip of each video; never saved
  std::optional<VideoPlayer> video;  // the video on screen; made by open_path, ended by the next open
  PlayerOptions video_options;       // tests send the sound nowhere
  ContextHandle gui_context;         // lets the worker threads ask for a frame
  std::size_t index = 0;             // position of the file on screen in `files`
  uint64_t scan_generation = 0;      // raised by each open_path: listings of an older open are dropped
  // Deleted since the folder's listing was asked for: a listing made before the delete leaves them
  // out. Emptied by open_path.
  std::vector<std::filesystem::path> deleted_before_listing;
  std::optional<WindowConfig> window_geometry;  // the last normal-window geometry seen (track_geometry)
  // Where save_geometry writes it; tests keep it in their own folder.
  std::optional<std::filesystem::path> geometry_file = window_config_path();
  // After an orientation save, until the file's new decode replaces it: the picture decoded
  // before, shown turned by the degrees its file has gained since.
  SharedImage turned_picture;
  int32_t turned_degrees = 0;
  // Starts the folder scanners; tests make it fail.
  ThreadSpawner spawn_scanner = spawn_named_thread;
  // The system calls of the next orientation save; tests hold a save part way.
  std::shared_ptr<FileWriter> save_writer = std::make_shared<FileWriter>();
  std::deque<PendingSave> saves_in_flight;  // oldest first, as the saver answers
  // A full-screen request may be lost while the window is still being mapped and placed, so it
  // is sent again on this many frames.
  static constexpr int32_t kFullscreenRepeats = 10;
  int32_t fullscreen_frames = 0;      // frames left on which the full-screen request is sent again
  int32_t maximize_frames = 0;        // the same for the maximize request
  bool filter_starred = false;        // `files` holds only the starred files (set_starred_filter)
  SortBy sort_by = SortBy::Filename;  // set_sort, or the folder's settings
  bool descending = false;
  bool loading = false;                   // the file at `index` was asked of a loader that has not answered yet
  bool carousel_scroll_pending = true;    // the filmstrip scrolls to `index` on its next frame
  bool was_maximized = false;             // maximized before full screen, so leaving it maximizes again
  bool window_dirty = false;              // window_geometry has changed since it was last saved
  bool exit_after_quit = true;            // tests keep their process
  bool numpad_star_down = false;          // the keypad's * was down last frame: a press is the edge
  ViewMode view_mode = ViewMode::Normal;  // normal, full screen or grid: the actions and a folder's settings

 private:
  App(std::pair<Sender<ScanResult>, Receiver<ScanResult>> scan, std::optional<std::filesystem::path> path,
      bool start_fullscreen, UiContext& ui, std::optional<WindowConfig> geometry,
      std::optional<Receiver<EarlyLoadResult>> early_rx);
  bool index_valid() const { return index < files.size(); }
  // The turn of saves in flight for the file still counted in `rotations`, 0..359.
  int32_t degrees_being_saved(const std::filesystem::path& path) const;
  // Whether a save of the file is in flight: what was read of it then may be half written, and
  // is dropped; the file is read again once the save is answered.
  bool drop_while_saved(const std::filesystem::path& path);
  // Forgets everything held about the file, so that it is decoded, thumbnailed and laid out afresh.
  void forget_file(const std::filesystem::path& path);
  // Only its decoded pictures and its thumbnail: its rotation and view state stay.
  void forget_content(const std::filesystem::path& path);
  [[nodiscard]] std::expected<void, std::string> send_save(SaveJob job);
  // The saver's answers that have come, or with `wait` all of them.
  void take_saves(bool wait);
  void apply_saved(const PendingSave& save, const std::expected<void, std::string>& outcome);
  Sender<SaveJob> save_tx_;                              // to the saver thread, once started
  Receiver<std::expected<void, std::string>> saved_rx_;  // its answers, one per job in order
  bool saver_started_ = false;
  // The turn the file on screen has and `current` does not show by itself.
  int32_t picture_turn() const { return current && current == turned_picture ? turned_degrees : 0; }
  void let_go_turned_picture();
  // What a player made outside a frame uploads its frames through; it sends no window commands.
  UiContext ui_for_video() { return UiContext(gui_context, texture_store_, unused_commands_); }
  std::shared_ptr<TextureStore> texture_store_;
  std::vector<ViewportCommand> unused_commands_;
  std::optional<Rect> drawn_area_;  // the root area and the view mode of the last frame
  ViewMode drawn_mode_ = ViewMode::Normal;
  bool is_current_file(const std::filesystem::path& path) const;
  // The remembered zoom, pan and fit, or the fitted view without one; the hold released.
  void apply_view_state(const std::optional<ViewState>& state);
  void restore_view_of(const std::filesystem::path& path);
  void apply_folder_settings(const FolderConfig& config, const std::filesystem::path& folder_path);
  void take_early_result_for_open(const std::filesystem::path& path);
  // Starts a folder scanner; false, with the failure shown, when no thread could be started.
  bool start_scanner(std::function<void()> body);
  std::optional<EarlyLoadResult> next_early_message();
  void show_first_look(LoadedImage look);
  void display_image(SharedImage image);
  // The cache keeps the pictures within two steps of `index`: the current one whole when it has
  // its whole, the others as their screen copy.
  void keep_neighbours();
  // The current picture is its screen copy alone and its zoom wants the whole.
  bool whole_is_wanted() const;
  // Asks for the whole picture once the zoom shows more pixels than the screen copy has.
  void want_whole_when_zoomed(const Rect& view);
  void show_failure(const std::string& error);
  void show_video_failure(const std::string& error);
  // The picture's textures, made from the frame's end on.
  void drop_textures();
  // Unless more input waits: the screen texture, and the next band of the full one while needed.
  void make_screen_texture(Frame& frame);
  // Before the views draw, in a frame without input: a picture a loader just gave is drawn at once.
  void make_arrived_texture(Frame& frame);
  void upload_full_bands(Frame& frame);
  bool needs_full_texture(const Rect& view) const;
  bool full_picture_up() const;  // all of it in full_bands
  std::vector<TexturePiece> drawn_pieces(const Rect& view) const;

  // Steps of one frame.
  void resend_window_requests(Frame& frame);
  void track_geometry(const ViewportInfo& viewport);
  void save_geometry_if_due(const ViewportInfo& viewport);
  void save_geometry();
  void take_startup_result();
  void take_scan_results(UiContext& ui);
  void install_scan(ScanResult scan);
  void leave_out_deleted(ScanResult& scan) const;
  void take_decoded_images();
  void check_cache();
  // Whether the current picture (if any) is on screen: thumbnail work waits for it.
  bool current_picture_up() const;
  void take_thumbnails(Frame& frame);
  std::optional<ActionRequest> read_keyboard(Frame& frame);
  void advance_video(Frame& frame);
  Rect viewer_area(const Rect& root) const;
  ActionRequest grid_header_request();
  // The toolkit sizes and hovers a view, and clamps its scrolling, from the frame before: a view
  // drawn for the first time or at another size is drawn once more. A resize keeps the current
  // entry in view.
  void follow_layout(Frame& frame);
  ActionRequest draw_views(Frame& frame);
  ActionRequest draw_grid(Frame& frame);
  void draw_filmstrip(const Rect& viewer_area);
  // Back to the viewer, its filmstrip scrolled to the current entry.
  void leave_grid();
  // A position a view's click chose, when it is another entry of `files`.
  void select_from_view(std::optional<std::size_t> position);

  // Actions.
  void move_to(std::size_t position);
  void rotate(int32_t degrees);
  void flip_video();
  void remember_video_orientation();
  void pause_video();
  void carry_out_video_key(Frame& frame, const VideoKey& key);
  void zoom_by_key(bool zoom_in, const Rect& view);
  // Opens what the user picks in a modal dialog over the window; nothing when it is cancelled.
  void open_chosen(UiContext& ui, const std::function<std::optional<std::filesystem::path>(const DialogParent&)>& pick);
  void register_file_types();
  void quit(UiContext& ui);
};

// What `main` hands to the creator callback.
struct StartValues {
  std::optional<Receiver<EarlyLoadResult>> early_rx;
  std::optional<std::filesystem::path> path;
  std::optional<WindowConfig> geometry;
  bool start_fullscreen = false;
};

// The creator callback: repeats the window placement, installs the colours, builds the App.
std::unique_ptr<ShellApp> create_app(UiContext& ui, StartValues values);

}  // namespace kavlo
