// Drops a file on a window as a file manager would (XDND version 5: enter, position, drop, then
// the file's URI through the XdndSelection), for end-to-end tests. Ends with status 0 once the
// window says the drop is finished, 1 when it refuses it or after 10 seconds.
//
//   xdnd_drop WINDOW_ID FILE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

// These values index both names and atoms, and kAtoms is the count, so the two lists must keep the
// same order.
enum { kAware, kEnter, kPosition, kStatus, kDrop, kFinished, kSelection, kCopy, kUriList, kAtoms };
static char* names[kAtoms] = {"XdndAware",    "XdndEnter",     "XdndPosition",   "XdndStatus",   "XdndDrop",
                              "XdndFinished", "XdndSelection", "XdndActionCopy", "text/uri-list"};
static Atom atoms[kAtoms];

// The first data word carries the source window, and the rest carry the message's own fields. The
// flush is needed because the caller may block in poll next.
static void send_message(Display* d, Window target, Atom type, long l1, long l2, long l3, long l4, Window source) {
  XEvent e = {0};
  e.xclient.type = ClientMessage;
  e.xclient.window = target;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = (long)source;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  // With no event mask, the event goes to the client that created the target window.
  XSendEvent(d, target, False, NoEventMask, &e);
  XFlush(d);
}

// A monotonic clock keeps the deadline unaffected by changes to the wall clock.
static double now_s(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

// The next event within the time left; 0 once it is over.
static int next_event(Display* d, XEvent* e, double deadline) {
  // XPending counts only queued events; when there are none, poll waits on the connection's socket
  // for at most the time left.
  while (!XPending(d)) {
    const double left = deadline - now_s();
    if (left <= 0) return 0;
    struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
    // The extra millisecond stops a remainder under one millisecond from truncating to a zero
    // timeout and spinning; the loop checks again either way.
    poll(&p, 1, (int)(left * 1000) + 1);
  }
  XNextEvent(d, e);
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: xdnd_drop WINDOW_ID FILE\n");
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) return 1;
  // Base 0 accepts the window ID in hex with 0x or in decimal.
  const Window target = (Window)strtoul(argv[1], NULL, 0);
  char uri[4096];
  // Each uri-list entry ends with CR LF.
  snprintf(uri, sizeof uri, "file://%s\r\n", argv[2]);
  XInternAtoms(d, names, kAtoms, False, atoms);
  // This unmapped 1x1 window serves only as the source ID and the selection owner.
  const Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  // Owning XdndSelection makes the target's request for the data arrive here as a
  // SelectionRequest.
  XSetSelectionOwner(d, atoms[kSelection], source, CurrentTime);

  // Over the middle of the window.
  XWindowAttributes a;
  Window child;
  int x = 0, y = 0;
  if (!XGetWindowAttributes(d, target, &a)) return 1;
  // XdndPosition carries root coordinates; for a 640x400 window at 100,100 with no border, the
  // middle is 420,300.
  XTranslateCoordinates(d, target, DefaultRootWindow(d), a.width / 2, a.height / 2, &x, &y, &child);
  // The 5 in the top byte is the protocol version; with the more-types bit clear, the types are
  // read from the next three words.
  send_message(d, target, atoms[kEnter], 5L << 24, (long)atoms[kUriList], None, None, source);
  // x goes in the high 16 bits and y in the low 16 bits, and the copy action is requested.
  send_message(d, target, atoms[kPosition], 0, ((long)x << 16) | y, CurrentTime, (long)atoms[kCopy], source);

  const double deadline = now_s() + 10;
  XEvent e;
  while (next_event(d, &e, deadline)) {
    if (e.type == ClientMessage && e.xclient.message_type == atoms[kStatus]) {
      // Bit 0 of the second word says whether the target accepts the drop.
      if (!(e.xclient.data.l[1] & 1)) {
        fprintf(stderr, "xdnd_drop: the window refuses the drop\n");
        return 1;
      }
      // The drop is sent after every accepting status.
      send_message(d, target, atoms[kDrop], 0, CurrentTime, 0, 0, source);
    } else if (e.type == SelectionRequest) {
      XSelectionRequestEvent* r = &e.xselectionrequest;
      XEvent reply = {0};
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = r->requestor;
      reply.xselection.selection = r->selection;
      reply.xselection.target = r->target;
      reply.xselection.time = r->time;
      // A property of None tells the requestor that any target other than text/uri-list is
      // refused.
      reply.xselection.property = None;
      if (r->target == atoms[kUriList]) {
        XChangeProperty(d, r->requestor, r->property, r->target, 8, PropModeReplace, (unsigned char*)uri,
                        (int)strlen(uri));
        reply.xselection.property = r->property;
      }
      XSendEvent(d, r->requestor, False, NoEventMask, &reply);
      XFlush(d);
    } else if (e.type == ClientMessage && e.xclient.message_type == atoms[kFinished]) {
      return 0;
    }
  }
  // Reached when the deadline passes without XdndFinished or a refusal.
  fprintf(stderr, "xdnd_drop: the drop was not finished\n");
  return 1;
}
